// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <functional>
#include <memory>

namespace android::hardware::details {

// Runs pushed tasks asynchronously, in order, on a thread of its own. The queue is bounded: push
// answers false when it already holds `limit` tasks waiting to run (a running task does not
// count). Destroying the runner while tasks wait is safe: they still run, after which the thread
// ends.
class TaskRunner {
public:
    TaskRunner();
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    void start(size_t limit);
    bool push(const std::function<void(void)>& task);

private:
    struct Queue;
    std::shared_ptr<Queue> mQueue;
};

}  // namespace android::hardware::details
