// The cross-process figures: a client process calling the running service (bench/run starts the
// service manager and the service, with the service's standard output in a file).
#include <stdio.h>

#include <memory>

#include "Client.h"
#include "Figures.h"

using namespace zorva::bench;

namespace {

Client* client() {
    static std::unique_ptr<Client> shared = Client::connect();
    return shared.get();
}

void roundtrip(benchmark::State& state, const char* median, const char* p99,
               bool (Client::*call)()) {
    Client* c = client();
    if (c == nullptr) {
        state.SkipWithError("no service");
        return;
    }
    measureCalls(state, Side::kValue, median, p99, [&] { return (c->*call)(); });
}

void BM_GetRoundtrip(benchmark::State& state) {
    roundtrip(state, "get_roundtrip", "get_p99", &Client::get);
}
BENCHMARK(BM_GetRoundtrip);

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
    registerWorker("get", [](const std::vector<std::string>&) -> std::function<void()> {
        std::shared_ptr<Client> worker = Client::connect();
        if (worker == nullptr) return nullptr;
        return [worker] {
            if (!worker->get()) abort();
        };
    });
    return benchMain(argc, argv);
}
