// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdio.h>
#include <string.h>

// The command line of a program that takes nothing but --help: the exit code to end with (0 after
// printing the usage for --help, 2 after one line naming the unexpected word), or -1 to run.
inline int checkHelpOnlyArguments(int argc, char** argv, const char* program,
                                  void (*usage)(FILE* out)) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc != 1) {
        fprintf(stderr, "%s: unexpected argument '%s' (see %s --help)\n", program, argv[1],
                program);
        return 2;
    }
    return -1;
}
