#pragma once

#include <stdio.h>
#include <string.h>

// The command line of a program that takes nothing but --help: the exit code to end with
// (0 after printing the usage for --help, 1 after printing it for anything else), or -1 to run.
inline int checkHelpOnlyArguments(int argc, char** argv, void (*usage)(FILE* out)) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    if (argc != 1) {
        usage(stderr);
        return 1;
    }
    return -1;
}
