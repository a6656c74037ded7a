// SPDX-License-Identifier: Apache-2.0
// passthrough_overhead: GetAppFlag through BsZorva into an implementation that only answers,
// against the direct call of that implementation. Instrumentation and tracing are off (bench/run
// clears their environment variables).
#include <android/hardware/zorva/1.0/BsZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>

#include "Figures.h"

using namespace zorva::bench;
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::zorva::V1_0::BsZorva;
using ::android::hardware::zorva::V1_0::IZorva;

namespace {

struct Answering : IZorva {
    Return<void> SetAppFlag(const hidl_string&, const hidl_handle&) override { return Void(); }
    Return<void> GetAppFlag(const hidl_string&, GetAppFlag_cb _hidl_cb) override {
        _hidl_cb(1, mHandle);
        return Void();
    }
    hidl_handle mHandle;
};

// Calls are far shorter than a clock reading, so each sample times a batch of them.
constexpr int kBatch = 256;

void measureGets(benchmark::State& state, const sp<IZorva>& zorva, Side side) {
    const hidl_string name("bench.get");
    int32_t sum = 0;
    Samples samples;
    for (auto _ : state) {
        const int64_t start = nowNs();
        for (int i = 0; i < kBatch; ++i) {
            zorva->GetAppFlag(name, [&](int32_t result, const hidl_handle&) { sum += result; });
        }
        samples.add(nowNs() - start);
    }
    benchmark::DoNotOptimize(sum);
    const double perCall = samples.percentile(0.5) / kBatch;
    state.counters["median_ns_per_call"] = perCall;
    recordFigure("passthrough_overhead", side, perCall, "ns");
}

void BM_DirectGet(benchmark::State& state) {
    measureGets(state, new Answering(), Side::kBaseline);
}
BENCHMARK(BM_DirectGet);

void BM_PassthroughGet(benchmark::State& state) {
    measureGets(state, new BsZorva(new Answering()), Side::kValue);
}
BENCHMARK(BM_PassthroughGet);

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv);
}
