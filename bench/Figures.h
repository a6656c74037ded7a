// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// What a benchmark program hands to bench/run: figures (one line each, "figure side value unit",
// side being "value" or "baseline") in the file $ZORVA_BENCH_FIGURES, and per-call latency
// samples (nanoseconds, one a line) appended to $ZORVA_BENCH_SAMPLES/<side>.<figure>.txt.
namespace zorva::bench {

enum class Side { kValue, kBaseline };

// Kept until the program ends; a later run of the same benchmark replaces an earlier one's.
void recordFigure(const std::string& figure, Side side, double value, const std::string& unit);

// Per-call latencies of one benchmark run.
class Samples {
public:
    void reserve(size_t count) { mNs.reserve(count); }
    void add(int64_t ns) { mNs.push_back(ns); }
    // The sample below which a fraction p of them lie (nearest rank); sorts in place.
    double percentile(double p);
    void write(const std::string& path) const;

private:
    std::vector<int64_t> mNs;
};

int64_t nowNs();

// Times each iteration of state around call() and reports median and p99 (ns) as counters and
// as figures: the median under medianFigure, the p99 under p99Figure (when given). A call that
// answers false fails the benchmark, and then no figure is kept. Answers the median (0 when
// the benchmark failed).
double measureCalls(benchmark::State& state, Side side, const std::string& medianFigure,
                    const std::string& p99Figure, const std::function<bool()>& call);

// Programs with worker processes (throughput): a worker is this same program started as
// "PROGRAM --worker NAME GO_FD DONE_FD SECONDS [ARGS...]". setUp runs before the start signal;
// its result is the call to repeat.
using WorkerSetUp = std::function<std::function<void()>(const std::vector<std::string>& args)>;
void registerWorker(const std::string& name, WorkerSetUp setUp);

// How long a throughput figure lets its workers call: $ZORVA_BENCH_SECONDS, else 2.
double throughputSeconds();

// Starts count workers, lets them call for seconds at once, and answers the calls per second
// of all of them together; 0 when a worker failed.
double runWorkers(const std::string& name, int count, double seconds,
                  const std::vector<std::string>& args);

// One run of count workers for throughputSeconds(), reported as calls per second under figure
// (no figure when a worker failed). The benchmark needs Iterations(1) and UseManualTime().
void measureThroughput(benchmark::State& state, Side side, const std::string& figure,
                       const std::string& worker, int count, const std::vector<std::string>& args);

// The main of every benchmark program: a worker when asked, else Google Benchmark (its report on
// standard error, which leaves standard output to the code under test); then the figures go out.
int benchMain(int argc, char** argv);

}  // namespace zorva::bench
