// SPDX-License-Identifier: Apache-2.0
#include <cutils/trace.h>
#include <utils/misc.h>

namespace {

// A reported property change re-reads the enabled trace tags.
__attribute__((constructor)) void registerTraceTagsCallback() {
    android::add_sysprop_change_callback(atrace_update_tags, 0);
}

}  // namespace
