#pragma once

#include <string>

namespace android::hidl::manager::implementation {

// Removes the endpoint sockets ("p<pid>-<hex>") in the runtime directory whose process is gone
// or a zombie: a process killed does not remove its own. A pid that is in use again keeps its
// file until that process goes too. Answers how many it removed.
size_t removeStaleSockets(const std::string& dir);

}  // namespace android::hidl::manager::implementation
