// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace zorva_fuzz {

// A runtime directory of the fuzzer's own, where only the endpoints it makes listen: made on
// first use under /tmp and named in HWBINDER_DIR, and removed with everything in it when the
// fuzzer ends, however it ends (a guard process removes it after a crash, a timeout or a kill).
// Every target asks for it first: it also starts what the fuzzer itself keeps open.
const std::string& fuzzRuntimeDir();

}  // namespace zorva_fuzz
