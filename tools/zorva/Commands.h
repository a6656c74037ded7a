// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Cli.h"

namespace zorva_cli {

// The subcommands, each defined in its own file.
extern const Command kSetCommand;
extern const Command kGetCommand;
extern const Command kInfoCommand;

}  // namespace zorva_cli
