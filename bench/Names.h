// SPDX-License-Identifier: Apache-2.0
#pragma once

// The names the cross-process figures use; the wire probe uses the same ones, so that the
// baseline exchanges exactly the bytes these calls put on the wire.
namespace zorva::bench {

constexpr char kGetName[] = "bench.get";
constexpr char kSetName[] = "bench.set";

}  // namespace zorva::bench
