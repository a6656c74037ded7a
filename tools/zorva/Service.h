// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <hidl/Status.h>

#include <string>

#include "AnswerDeadline.h"
#include "Cli.h"

namespace zorva_cli {

// Who the expiry line of the deadline names.
constexpr char kManagerName[] = "the service manager";
constexpr char kServiceName[] = "android.hardware.zorva@1.0::IZorva/default";

// The instance "default", waiting up to options.waitSeconds for it to be registered; a failure that
// says whether the service manager or the service is missing. Every question to the manager runs
// under deadline; the wait between them is ours and bounded too. Leaves deadline stopped.
::android::sp<::android::hardware::zorva::V1_0::IZorva> connectService(const CommonOptions& options,
                                                                       AnswerDeadline* deadline);

// A failure naming the call when the transaction did not go through.
void checkCall(const ::android::hardware::details::return_status& ret, const char* call);

}  // namespace zorva_cli
