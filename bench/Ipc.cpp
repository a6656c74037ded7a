// SPDX-License-Identifier: Apache-2.0
// The cross-process figures: a client process calling the running service (bench/run starts the
// service manager and the service, with the service's standard output in a file).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Client.h"
#include "Figures.h"
#include "Names.h"
#include "SlowPeers.h"

using namespace zorva::bench;

namespace {

Client* client() {
    static std::unique_ptr<Client> shared = Client::connect();
    return shared.get();
}

// The median, or 0 when the benchmark failed.
double roundtrip(benchmark::State& state, const char* median, const char* p99,
                 bool (Client::*call)()) {
    Client* c = client();
    if (c == nullptr) {
        state.SkipWithError("no service");
        return 0;
    }
    return measureCalls(state, Side::kValue, median, p99, [&] { return (c->*call)(); });
}

void BM_GetRoundtrip(benchmark::State& state) {
    const double median = roundtrip(state, "get_roundtrip", "get_p99", &Client::get);
    if (median == 0) return;
    // The same calls against the baseline's epoll server, and as the base of the slow peers'.
    recordFigure("get_roundtrip_epoll", Side::kValue, median, "ns");
    recordFigure("get_roundtrip_slow_peers", Side::kBaseline, median, "ns");
}
BENCHMARK(BM_GetRoundtrip);

// The same round trip while fifty other clients send requests without reading the replies.
void BM_GetRoundtripSlowPeers(benchmark::State& state) {
    std::unique_ptr<SlowPeers> peers = SlowPeers::start(kGetName, 50);
    if (peers == nullptr) {
        state.SkipWithError("no slow peers");
        return;
    }
    // The figure is the steady state: the peers have connected and sent their first requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    roundtrip(state, "get_roundtrip_slow_peers", "", &Client::get);
}
BENCHMARK(BM_GetRoundtripSlowPeers);

// bench/run runs this alone, with this program, the service and the manager pinned to one core.
void BM_GetRoundtripOneCore(benchmark::State& state) {
    roundtrip(state, "get_roundtrip_one_core", "", &Client::get);
}
BENCHMARK(BM_GetRoundtripOneCore);

void BM_SetRoundtrip(benchmark::State& state) {
    roundtrip(state, "set_roundtrip", "", &Client::set);
}
BENCHMARK(BM_SetRoundtrip);

void BM_GetThroughput8(benchmark::State& state) {
    measureThroughput(state, Side::kValue, "get_throughput_8", "get", 8, {});
}
BENCHMARK(BM_GetThroughput8)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--slow-peers") == 0)
        return slowPeersMain(atoi(argv[2]), argv[3]);
    registerWorker("get", [](const std::vector<std::string>&) -> std::function<void()> {
        std::shared_ptr<Client> worker = Client::connect();
        if (worker == nullptr) return nullptr;
        return [worker] {
            if (!worker->get()) abort();
        };
    });
    return benchMain(argc, argv);
}
