// SPDX-License-Identifier: Apache-2.0
#pragma once

// One wording for every program that finds no service manager:
// "<program>: no service manager runs (start hwservicemanager, as scripts/run does)".
constexpr char kNoManager[] = "no service manager runs";
constexpr char kStartManager[] = "start hwservicemanager, as scripts/run does";
