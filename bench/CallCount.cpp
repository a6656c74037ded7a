// SPDX-License-Identifier: Apache-2.0
// zorva_bench_calls get|set N: makes N calls of one kind on the running service and exits, for
// bench/count-instructions, which counts what a call costs on each side under callgrind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Client.h"

using zorva::bench::Client;

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "get") != 0 && strcmp(argv[1], "set") != 0)) {
        fprintf(stderr, "usage: zorva_bench_calls get|set N\n");
        return 2;
    }
    const bool get = strcmp(argv[1], "get") == 0;
    const long calls = strtol(argv[2], nullptr, 10);
    std::unique_ptr<Client> client = Client::connect();
    if (client == nullptr) {
        fprintf(stderr, "zorva_bench_calls: no service answers\n");
        return 1;
    }
    for (long i = 0; i < calls; ++i) {
        if (!(get ? client->get() : client->set())) {
            fprintf(stderr, "zorva_bench_calls: call %ld failed\n", i);
            return 1;
        }
    }
    return 0;
}
