// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace android {

typedef void (*sysprop_change_callback)(void);

// Registers a callback that report_sysprop_change() runs; higher priority runs first.
void add_sysprop_change_callback(sysprop_change_callback cb, int priority);
// Tells every registered callback that system properties (here: the environment) may have changed.
void report_sysprop_change();

}  // namespace android
