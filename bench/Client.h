// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>

#include <memory>

// A client of the running service for the cross-process figures: kGetName holds a handle of one
// descriptor (the write end of a pipe), and set() stores a handle of one descriptor under kSetName.
namespace zorva::bench {

class Client {
public:
    // Null when no service answers.
    static std::unique_ptr<Client> connect();
    ~Client();

    // false when the call failed or (for get) did not find the one descriptor.
    bool get();
    bool set();

private:
    Client(::android::sp<::android::hardware::zorva::V1_0::IZorva> zorva, int readEnd,
           native_handle_t* handle);

    ::android::sp<::android::hardware::zorva::V1_0::IZorva> mZorva;
    int mReadEnd;
    native_handle_t* mHandle;
    ::android::hardware::hidl_string mGetName;
    ::android::hardware::hidl_string mSetName;
};

}  // namespace zorva::bench
