// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lines of a program's --help that name where it finds the hardware binder's sockets, so that
// every program says it the same way.
constexpr char kRuntimeDirHelp[] =
        "  HWBINDER_DIR     the runtime directory of the hardware binder's sockets\n"
        "  XDG_RUNTIME_DIR  used when HWBINDER_DIR is unset or empty: $XDG_RUNTIME_DIR/hwbinder;\n"
        "                   when both are unset or empty: /tmp/hwbinder-<uid>\n";
