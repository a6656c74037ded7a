// SPDX-License-Identifier: Apache-2.0
#include "Figures.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <utility>

// Times calls made in this process or in spawned workers, and holds the results in maps until
// benchMain() writes them out. runWorkers() starts this same program again, and benchMain() there
// turns into workerMain(). Parent and workers share two pipes: closing the go pipe is the start
// signal, and the done pipe carries a status byte and later a call count from each worker. Workers
// must be registered before benchMain() runs, because the new process looks its name up there.
extern char** environ;

namespace zorva::bench {

namespace {

struct Recorded {
    Side side;
    double value;
    std::string unit;
};

// Keyed by figure and side, so a value and its baseline stand side by side while a repeated run
// overwrites its own entry.
std::map<std::pair<std::string, Side>, Recorded>& figures() {
    static std::map<std::pair<std::string, Side>, Recorded> all;
    return all;
}

std::map<std::pair<std::string, Side>, Samples>& latencies() {
    static std::map<std::pair<std::string, Side>, Samples> all;
    return all;
}

std::map<std::string, WorkerSetUp>& workers() {
    static std::map<std::string, WorkerSetUp> all;
    return all;
}

const char* sideName(Side side) {
    return side == Side::kValue ? "value" : "baseline";
}

void writeOutputs() {
    if (const char* path = getenv("ZORVA_BENCH_FIGURES"); path != nullptr && *path != '\0') {
        // Appending keeps the lines that other programs or earlier runs left in the file.
        std::ofstream out(path, std::ios::app);
        for (const auto& [key, figure] : figures()) {
            out << key.first << ' ' << sideName(figure.side) << ' ' << figure.value << ' '
                << figure.unit << '\n';
        }
    }
    if (const char* dir = getenv("ZORVA_BENCH_SAMPLES"); dir != nullptr && *dir != '\0') {
        for (const auto& [key, samples] : latencies()) {
            samples.write(std::string(dir) + "/" + sideName(key.second) + "." + key.first + ".txt");
        }
    }
}

// A pipe may deliver fewer bytes than asked, hence the loop. The timeout covers each wait for more
// data, not the whole read; a timeout, an error or the end of the pipe all answer false.
bool readFully(int fd, void* data, size_t size, int timeoutMs) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A worker: set up, say ready, wait for the start, call for the time given, report the count.
int workerMain(int argc, char** argv) {
    const std::string name = argv[2];
    const int goFd = atoi(argv[3]);
    const int doneFd = atoi(argv[4]);
    const double seconds = atof(argv[5]);
    const auto found = workers().find(name);
    std::function<void()> call;
    if (found != workers().end())
        call = found->second(std::vector<std::string>(argv + 6, argv + argc));
    // An unknown name and a set-up that returned nothing both leave call empty; the parent gives
    // up on 'f' without starting the run.
    const char ready = call ? 'r' : 'f';
    if (write(doneFd, &ready, 1) != 1 || !call) return 1;
    char ignored;
    // No byte is ever sent: read() blocks until the last write end is closed, then returns 0.
    while (read(goFd, &ignored, 1) > 0) {
    }
    const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
    int64_t calls = 0;
    // The clock is checked after each call, so at least one call is made and the one running at
    // the deadline still counts.
    do {
        call();
        ++calls;
    } while (nowNs() < end);
    // Eight bytes are below PIPE_BUF, so counts written by several workers at once don't mix in
    // the shared pipe.
    return write(doneFd, &calls, sizeof(calls)) == sizeof(calls) ? 0 : 1;
}

}  // namespace

void recordFigure(const std::string& figure, Side side, double value, const std::string& unit) {
    figures()[{figure, side}] = Recorded{side, value, unit};
}

double Samples::percentile(double p) {
    if (mNs.empty()) return 0;
    std::sort(mNs.begin(), mNs.end());
    // With 5 samples, p = 0.5 gives ceil(2.5) = 3, the third smallest at index 2, and p = 0.99
    // gives 5, the largest. The clamp below keeps the rank between 1 and the size.
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(mNs.size())));
    return static_cast<double>(mNs[std::min(mNs.size(), std::max<size_t>(rank, 1)) - 1]);
}

void Samples::write(const std::string& path) const {
    FILE* out = fopen(path.c_str(), "a");
    if (out == nullptr) return;
    for (int64_t ns : mNs) fprintf(out, "%lld\n", static_cast<long long>(ns));
    fclose(out);
}

int64_t nowNs() {
    timespec now;
    // The monotonic clock doesn't jump when the wall time is set, so differences stay valid.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

double measureCalls(benchmark::State& state, Side side, const std::string& medianFigure,
                    const std::string& p99Figure, const std::function<bool()>& call) {
    Samples samples;
    samples.reserve(state.max_iterations);
    bool ok = true;
    for (auto _ : state) {
        const int64_t start = nowNs();
        // A failure doesn't stop the loop, but a single one discards the whole run below.
        ok &= call();
        samples.add(nowNs() - start);
    }
    if (!ok) {
        state.SkipWithError("a call failed");
        return 0;
    }
    const double median = samples.percentile(0.5);
    const double p99 = samples.percentile(0.99);
    state.counters["median_ns"] = median;
    state.counters["p99_ns"] = p99;
    recordFigure(medianFigure, side, median, "ns");
    if (!p99Figure.empty()) recordFigure(p99Figure, side, p99, "ns");
    // percentile() has sorted the samples by now, so they are written in ascending order, not in
    // call order.
    latencies()[{medianFigure, side}] = std::move(samples);
    return median;
}

void registerWorker(const std::string& name, WorkerSetUp setUp) {
    workers()[name] = std::move(setUp);
}

double throughputSeconds() {
    const char* text = getenv("ZORVA_BENCH_SECONDS");
    // Text that is no number reads as 0 and falls back to 2, as a negative value does.
    const double seconds = text != nullptr ? atof(text) : 0;
    return seconds > 0 ? seconds : 2;
}

double runWorkers(const std::string& name, int count, double seconds,
                  const std::vector<std::string>& args) {
    int go[2], done[2];
    if (pipe2(go, O_CLOEXEC) != 0) return 0;
    if (pipe2(done, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        return 0;
    }
    // The order must match what workerMain() reads: name, go descriptor, done descriptor and
    // seconds at argv[2] to argv[5], the worker's own arguments from argv[6].
    std::vector<std::string> argv = {"/proc/self/exe",
                                     "--worker",
                                     name,
                                     std::to_string(go[0]),
                                     std::to_string(done[1]),
                                     std::to_string(seconds)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of argv, which must not change or go away before the last
    // spawn.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Only the workers' own ends cross the exec (a dup2 onto itself clears close-on-exec): a
    // worker holding the start pipe's write end would never see the start.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], go[0]);
    posix_spawn_file_actions_adddup2(&actions, done[1], done[1]);
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pid_t pid;
        if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
            pids.push_back(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    // Without the parent's copy of the write end, the reads below see the end of the pipe as soon
    // as all workers have died, instead of waiting for the timeout.
    close(done[1]);
    bool ok = static_cast<int>(pids.size()) == count;
    // The bytes arrive in any order; only their number matters, as no worker writes its count
    // before the start.
    for (size_t i = 0; ok && i < pids.size(); ++i) {
        char ready = 0;
        ok = readFully(done[0], &ready, 1, 30000) && ready == 'r';
    }
    close(go[1]);  // the start: every worker sees the end of the pipe at once
    int64_t total = 0;
    // The calling time plus 30 s of grace: 2 seconds give 32000 ms.
    const int timeoutMs = static_cast<int>(seconds * 1000) + 30000;
    for (size_t i = 0; ok && i < pids.size(); ++i) {
        int64_t calls = 0;
        ok = readFully(done[0], &calls, sizeof(calls), timeoutMs);
        total += calls;
    }
    close(done[0]);
    for (pid_t pid : pids) {
        // After a failure the remaining workers may still be calling, and waitpid() would block on
        // them. Each one is reaped either way, so none stays behind as a zombie.
        if (!ok) kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Divides by the time asked for, not by the time measured in the workers.
    return ok ? static_cast<double>(total) / seconds : 0;
}

void measureThroughput(benchmark::State& state, Side side, const std::string& figure,
                       const std::string& worker, int count, const std::vector<std::string>& args) {
    const double seconds = throughputSeconds();
    for (auto _ : state) {
        const double rate = runWorkers(worker, count, seconds, args);
        // Manual timing needs a time for each iteration, so it is set before the failure check.
        state.SetIterationTime(seconds);
        if (rate == 0) {
            state.SkipWithError("a worker failed");
            continue;
        }
        state.counters["calls_per_s"] = rate;
        recordFigure(figure, side, rate, "calls/s");
    }
}

int benchMain(int argc, char** argv) {
    // Checked before Google Benchmark parses the arguments, which would reject the worker's. Six
    // is the least workerMain() needs, since it reads up to argv[5].
    if (argc >= 6 && std::string(argv[1]) == "--worker") return workerMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::ConsoleReporter console;
    console.SetOutputStream(&std::cerr);
    console.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&console);
    benchmark::Shutdown();
    // Workers have returned above, so only the parent process writes figures and samples.
    writeOutputs();
    return 0;
}

}  // namespace zorva::bench
