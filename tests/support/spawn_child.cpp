// SPDX-License-Identifier: Apache-2.0
// spawn_child FD TEXT STATUS: writes TEXT to descriptor FD, then exits with STATUS.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) return 100;
    const size_t length = strlen(argv[2]);
    if (write(atoi(argv[1]), argv[2], length) != static_cast<ssize_t>(length)) return 101;
    return atoi(argv[3]);
}
