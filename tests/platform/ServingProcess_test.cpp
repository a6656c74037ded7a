// SPDX-License-Identifier: Apache-2.0
// What the platform does for a process that serves or that ends on a broken contract, each case
// in a child, since both change or end the whole process.
#include <android/log.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Status.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using ::android::hardware::Return;
using ::android::hardware::Status;

// Runs body in a child whose standard output is a pipe, fully buffered as stdout into a pipe
// is; answers what the child wrote and how it ended.
struct Ended {
    std::string out;
    int status = 0;
};
Ended runInChild(const std::function<void()>& body) {
    int out[2];
    EXPECT_EQ(0, pipe(out));
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        body();
        _exit(0);
    }
    close(out[1]);
    Ended ended;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) ended.out.append(buffer, n);
    close(out[0]);
    EXPECT_EQ(child, waitpid(child, &ended.status, 0));
    return ended;
}

// Both fatal paths write out what the process printed before they end it: a service's lines
// must not die in a buffer with it.
TEST(ServingProcessTest, FatalPathsWriteOutWhatWasPrintedFirst) {
    struct Row {
        const char* what;
        std::function<void()> fatal;
    } rows[] = {
            {"log assertion",
             [] { __android_log_assert(nullptr, "test", "broken contract %d", 1); }},
            {"unchecked failed Return",
             [] { Return<void> failed(Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED)); }},
            {"assertOk", [] { Return<void>(Status::fromExceptionCode(-4)).assertOk(); }},
    };
    for (const Row& row : rows) {
        const Ended ended = runInChild([&] {
            printf("a line in the buffer\n");
            row.fatal();
        });
        EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGABRT) << row.what;
        EXPECT_EQ("a line in the buffer\n", ended.out) << row.what;
    }
}

// A server's descriptor limit is as high as the system lets it go once its pool is set up, as
// service managers on Linux start their services.
TEST(ServingProcessTest, SettingUpThePoolRaisesTheDescriptorLimitToTheHardOne) {
    const Ended ended = runInChild([] {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max < 64) _exit(2);
        limit.rlim_cur = 32;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        ::android::hardware::configureRpcThreadpool(1, true /* callerWillJoin */);
        rlimit raised{};
        getrlimit(RLIMIT_NOFILE, &raised);
        _exit(raised.rlim_cur == limit.rlim_max ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(ended.status));
    EXPECT_EQ(0, WEXITSTATUS(ended.status)) << "2: hard limit too low, 3: setrlimit, 4: not raised";
}

}  // namespace
