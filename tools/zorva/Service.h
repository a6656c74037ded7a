// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <hidl/Status.h>

#include <string>

#include "Cli.h"

namespace zorva_cli {

// The instance "default", waiting up to options.waitSeconds for it to be registered; a failure that
// says whether the service manager or the service is missing. Never blocks past the wait.
::android::sp<::android::hardware::zorva::V1_0::IZorva> connectService(
        const CommonOptions& options);

// A failure naming the call when the transaction did not go through.
void checkCall(const ::android::hardware::details::return_status& ret, const char* call);

}  // namespace zorva_cli
