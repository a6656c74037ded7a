// SPDX-License-Identifier: Apache-2.0
// registry_scaling: SetAppFlag and GetAppFlag per call with 10^6 names stored against 10^3, and
// the resident memory an entry takes beyond its name (measured in a child process, handles of
// integers only). The registry's log lines go to standard output, as in the service. 10^6 such
// entries take more than the service's bound of memory, which says nothing of how the map scales:
// these registries have a bound that holds them all.
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "Figures.h"

using namespace zorva::bench;
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::zorva::V1_0::implementation::Limits;
using ::android::hardware::zorva::V1_0::implementation::Zorva;

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 1000000;
constexpr int kBatch = 64;

// The same length for every count, so that only the number of entries differs.
constexpr char kPrefix[] = "app.flag.";
constexpr size_t kDigits = 7;
constexpr size_t kNameLength = sizeof(kPrefix) - 1 + kDigits;

// Writes the name of entry i into text (kNameLength + 1 bytes); cheap enough to do per call.
void formatName(int i, char* text) {
    memcpy(text, kPrefix, sizeof(kPrefix) - 1);
    for (size_t digit = kNameLength; digit > sizeof(kPrefix) - 1; --digit) {
        text[digit - 1] = static_cast<char>('0' + i % 10);
        i /= 10;
    }
    text[kNameLength] = '\0';
}

sp<Zorva> roomyRegistry() {
    Limits limits;
    limits.memoryBytes = size_t{1} << 30;
    return new Zorva(limits);
}

hidl_string nameOf(int i) {
    char text[kNameLength + 1];
    formatName(i, text);
    return hidl_string(text);
}

struct IntHandle {
    IntHandle() {
        native = native_handle_create(0, 2);
        native->data[0] = 7;
        native->data[1] = 42;
    }
    ~IntHandle() { native_handle_delete(native); }
    native_handle_t* native;
};

// A registry holding count names, and those names in a scattered calling order.
struct Filled {
    explicit Filled(int count) : zorva(roomyRegistry()) {
        IntHandle handle;
        for (int i = 0; i < count; ++i) zorva->SetAppFlag(nameOf(i), hidl_handle(handle.native));
        fflush(stdout);
        // A fixed multiplicative walk: every name once per round, neighbours far apart.
        order.resize(count);
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>((i * 7919) % count);
    }
    sp<Zorva> zorva;
    std::vector<int> order;
};

Filled& filled(int count) {
    static std::map<int, std::unique_ptr<Filled>> registries;
    auto& slot = registries[count];
    if (slot == nullptr) slot = std::make_unique<Filled>(count);
    return *slot;
}

std::string figureOf(bool set) {
    return set ? "registry_set_scaling" : "registry_get_scaling";
}

void BM_Registry(benchmark::State& state) {
    const bool set = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    Filled& registry = filled(count);
    IntHandle handle;
    const hidl_handle value(handle.native);
    size_t next = 0;
    int32_t found = 0;
    // The name is made afresh in one place for every call, as a request brings it: a table of
    // all the names would add its own cache misses to the larger registry's.
    char text[kNameLength + 1];
    hidl_string name;
    Samples samples;
    for (auto _ : state) {
        const int64_t start = nowNs();
        for (int i = 0; i < kBatch; ++i) {
            formatName(registry.order[next], text);
            name.setToExternal(text, kNameLength);
            next = next + 1 == registry.order.size() ? 0 : next + 1;
            if (set) {
                registry.zorva->SetAppFlag(name, value);
            } else {
                registry.zorva->GetAppFlag(name,
                                           [&](int32_t r, const hidl_handle&) { found += r; });
            }
        }
        samples.add(nowNs() - start);
    }
    benchmark::DoNotOptimize(found);
    const double perCall = samples.percentile(0.5) / kBatch;
    state.counters["median_ns_per_call"] = perCall;
    recordFigure(figureOf(set), count == kLarge ? Side::kValue : Side::kBaseline, perCall, "ns");
}
BENCHMARK(BM_Registry)->ArgsProduct({{0, 1}, {kSmall, kLarge}})->ArgNames({"set", "names"});

long residentBytes() {
    FILE* statm = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (statm == nullptr) return -1;
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

// In a fresh child, so that nothing this process allocated before blurs the growth.
void BM_RegistryBytesPerEntry(benchmark::State& state) {
    for (auto _ : state) {
        int result[2];
        if (pipe(result) != 0) abort();
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            sp<Zorva> zorva = roomyRegistry();
            IntHandle handle;
            zorva->SetAppFlag(nameOf(kLarge), hidl_handle(handle.native));
            const long before = residentBytes();
            size_t nameBytes = 0;
            for (int i = 0; i < kLarge; ++i) {
                const hidl_string name = nameOf(i);
                nameBytes += name.size() + 1;
                zorva->SetAppFlag(name, hidl_handle(handle.native));
            }
            const double perEntry =
                    (static_cast<double>(residentBytes() - before) - nameBytes) / kLarge;
            _exit(write(result[1], &perEntry, sizeof(perEntry)) == sizeof(perEntry) ? 0 : 1);
        }
        close(result[1]);
        double perEntry = -1;
        const bool read_ok = read(result[0], &perEntry, sizeof(perEntry)) == sizeof(perEntry);
        close(result[0]);
        waitpid(child, nullptr, 0);
        if (!read_ok) state.SkipWithError("the measuring child failed");
        state.counters["bytes_per_entry"] = perEntry;
        recordFigure("registry_bytes_per_entry", Side::kValue, perEntry, "bytes");
        recordFigure("registry_bytes_per_entry", Side::kBaseline, 160, "bytes");
    }
}
BENCHMARK(BM_RegistryBytesPerEntry)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv);
}
