// SPDX-License-Identifier: Apache-2.0
// The soak: many client processes and threads call the service at once for a while, a share of
// them killed with SIGKILL in the middle of their calls, new ones taking their place (each new
// process a new client of the service manager too). Afterwards every stored entry must still
// refer to the file it was stored with, the service's descriptors and memory must be back at
// their level for the same entries, every client that lived got an answer to every call, and
// neither server printed a sanitizer's report (in the ASan build the servers run the leak
// checker when SIGTERM ends them).
//
//   zorva_soak [SECONDS] [WRAPPER...]   WRAPPER: a command the two servers run under
//   zorva_soak --worker SLOT SECONDS DEV:INO...   (one client process; started by the soak)
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <fcntl.h>
#include <hidl/ServiceManagement.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PipeProbe.h"
#include "Spawn.h"
#include "Stack.h"
#include "UniqueFd.h"

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::zorva::V1_0::IZorva;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 16;  // stored once, checked throughout and at the end
constexpr int kWorkers = 12;  // client processes alive at once
constexpr int kThreads = 4;   // calling threads in each
constexpr int kKillPercent = 30;

std::string entryName(int k) {
    return "soak." + std::to_string(k);
}

std::string workerName(int slot, int thread) {
    return "w." + std::to_string(slot) + "." + std::to_string(thread);
}

struct FileId {
    dev_t dev;
    ino_t ino;
};

bool sameId(int fd, const FileId& id) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

// Fetches an entry and checks it is the stored file with its integer; false for no answer or
// a wrong one.
bool entryIntact(const sp<IZorva>& zorva, int k, const FileId& id) {
    bool intact = false;
    auto ret = zorva->GetAppFlag(entryName(k), [&](int32_t result, const hidl_handle& fd) {
        intact = result == 1 && fd->numFds == 1 && fd->numInts == 1 && fd->data[1] == k &&
                 sameId(fd->data[0], id);
    });
    return ret.isOk() && intact;
}

// One calling thread of a worker: fetches the soak's entries, stores and fetches back its own
// name, looks up names never stored and, now and then, the service itself.
struct Tally {
    std::atomic<long> calls{0};
    std::atomic<long> failures{0};
};

void callLoop(const sp<IZorva>& zorva, int slot, int thread, const std::vector<FileId>& ids,
              Clock::time_point end, Tally* tally) {
    std::mt19937 random(getpid() * 31 + thread);
    auto count = [&](bool ok) {
        tally->calls++;
        if (!ok) tally->failures++;
    };
    while (Clock::now() < end) {
        switch (random() % 8) {
            case 0: {
                testsupport::Pipe pipe;
                native_handle_t* handle = reliability::makeHandle({pipe.writeFd()}, {slot, thread});
                count(zorva->SetAppFlag(workerName(slot, thread), hidl_handle(handle)).isOk());
                native_handle_delete(handle);
                bool same = false;
                auto ret = zorva->GetAppFlag(workerName(slot, thread), [&](int32_t result,
                                                                           const hidl_handle& fd) {
                    same = result == 1 && testsupport::sameFile(fd->data[0], pipe.writeFd());
                });
                count(ret.isOk() && same);
                break;
            }
            case 1: {
                int32_t found = -1;
                auto ret = zorva->GetAppFlag(
                        "never.stored",
                        [&](int32_t result, const hidl_handle&) { found = result; });
                count(ret.isOk() && found == 0);
                break;
            }
            case 2:
                if (thread == 0) {
                    count(IZorva::tryGetService("default") != nullptr);
                    break;
                }
                [[fallthrough]];
            default: {
                int k = random() % kEntries;
                count(entryIntact(zorva, k, ids[k]));
            }
        }
    }
}

int runWorker(int argc, char** argv) {
    int slot = atoi(argv[2]);
    auto end = Clock::now() + std::chrono::milliseconds(atol(argv[3]));
    std::vector<FileId> ids;
    for (int i = 4; i < argc; ++i) {
        unsigned long long dev, ino;
        if (sscanf(argv[i], "%llu:%llu", &dev, &ino) != 2) return 2;
        ids.push_back({static_cast<dev_t>(dev), static_cast<ino_t>(ino)});
    }
    sp<IZorva> zorva = IZorva::tryGetService("default");
    Tally tally;
    if (zorva == nullptr || ids.size() != kEntries) {
        printf("calls 1 failures 1\n");
        return 1;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(callLoop, zorva, slot, t, std::cref(ids), end, &tally);
    }
    for (std::thread& t : threads) t.join();
    printf("calls %ld failures %ld\n", tally.calls.load(), tally.failures.load());
    return tally.failures == 0 ? 0 : 1;
}

struct Worker {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output
    bool killed = false;
};

// This program's own path: the one a cross build's emulator is handed (its /proc/self/exe would
// be the emulator).
const std::string& selfPath() {
    static const std::string path = [] {
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return n > 0 ? std::string(buffer, n) : std::string("/proc/self/exe");
    }();
    return path;
}

Worker startWorker(int slot, long lifeMs, const std::vector<std::string>& ids) {
    std::vector<std::string> args{"--worker", std::to_string(slot), std::to_string(lifeMs)};
    args.insert(args.end(), ids.begin(), ids.end());
    int out[2];
    Worker worker;
    if (pipe2(out, O_CLOEXEC) != 0) return worker;
    testsupport::SpawnOptions options;
    options.out = out[1];
    worker.pid = std::max(testsupport::spawnProgram(selfPath(), args, options), pid_t{-1});
    close(out[1]);
    worker.output = out[0];
    return worker;
}

// Whether the process has ended, leaving it to be reaped.
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct Figures {
    long started = 0, killed = 0, survived = 0, calls = 0, failures = 0, lost = 0;
};

// Reaps a worker that has ended and adds what it reported.
void reap(Worker* worker, Figures* figures) {
    int status = 0;
    waitpid(worker->pid, &status, 0);
    char text[128] = {};
    ssize_t n = read(worker->output, text, sizeof(text) - 1);
    close(worker->output);
    if (worker->killed) {
        figures->killed++;
        return;
    }
    figures->survived++;
    long calls = 0, failures = 0;
    if (n <= 0 || sscanf(text, "calls %ld failures %ld", &calls, &failures) != 2 ||
        !WIFEXITED(status)) {
        figures->lost++;  // a client that lived but did not report: counts as a failure
        return;
    }
    figures->calls += calls;
    figures->failures += failures;
}

int runSoak(int seconds, const std::vector<std::string>& wrapper) {
    reliability::Stack stack(wrapper);
    if (!stack.ok()) {
        fprintf(stderr, "soak: the servers did not start\n");
        return 1;
    }
    const sp<IZorva>& zorva = stack.zorva();
    std::vector<android::hardware::details::UniqueFd> files;
    std::vector<FileId> ids;
    std::vector<std::string> idArgs;
    for (int k = 0; k < kEntries; ++k) {
        files.emplace_back(memfd_create(entryName(k).c_str(), MFD_CLOEXEC));
        struct stat st;
        fstat(files.back().get(), &st);
        ids.push_back({st.st_dev, st.st_ino});
        idArgs.push_back(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
        native_handle_t* handle = reliability::makeHandle({files.back().get()}, {k});
        zorva->SetAppFlag(entryName(k), hidl_handle(handle));
        native_handle_delete(handle);
    }
    // The workers' names exist from the start, without descriptors: the same entries as at the
    // end, when the soak empties them again.
    auto emptyWorkerNames = [&] {
        for (int slot = 0; slot < kWorkers; ++slot) {
            for (int t = 0; t < kThreads; ++t)
                zorva->SetAppFlag(workerName(slot, t), hidl_handle());
        }
    };
    emptyWorkerNames();
    // A first round of workers warms the service up before its level is taken.
    std::vector<Worker> warmUp;
    for (int slot = 0; slot < kWorkers; ++slot) warmUp.push_back(startWorker(slot, 300, idArgs));
    Figures ignored;
    for (Worker& worker : warmUp) reap(&worker, &ignored);
    emptyWorkerNames();
    const pid_t service = stack.servicePid();
    const pid_t manager = stack.managerPid();
    const size_t fdsBefore = reliability::settledFdCount(service);
    const size_t managerFdsBefore = reliability::settledFdCount(manager);
    const size_t rssBefore = reliability::residentKb(service);

    Figures figures;
    std::mt19937 random(seconds);
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(seconds);
    std::vector<Worker> workers(kWorkers);
    for (;;) {
        auto now = Clock::now();
        for (int slot = 0; slot < kWorkers; ++slot) {
            Worker& worker = workers[slot];
            if (worker.pid > 0) {
                if (!ended(worker.pid)) continue;
                reap(&worker, &figures);
                worker = Worker();
            }
            if (now >= end) continue;
            long life = std::min<long>(
                    300 + random() % 2000,
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            worker = startWorker(slot, life, idArgs);
            figures.started++;
        }
        bool anyLive = false;
        for (const Worker& worker : workers) anyLive |= worker.pid > 0;
        if (now >= end && !anyLive) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
        // Kill one, in the middle of whatever it is calling.
        Worker& victim = workers[random() % kWorkers];
        if (Clock::now() < end && victim.pid > 0 && !victim.killed &&
            static_cast<int>(random() % 100) < kKillPercent) {
            kill(victim.pid, SIGKILL);
            victim.killed = true;
        }
    }

    // What the soak stored is still there; with the workers' names emptied again, the service
    // is back at its level.
    int intact = 0;
    for (int k = 0; k < kEntries; ++k) intact += entryIntact(zorva, k, ids[k]);
    emptyWorkerNames();
    bool fdsBack = reliability::waitUntil(
            [&] { return reliability::fdCount(service) == fdsBefore; }, std::chrono::seconds(10));
    bool managerFdsBack = reliability::waitUntil(
            [&] { return reliability::fdCount(manager) == managerFdsBefore; },
            std::chrono::seconds(10));
    size_t rssAfter = reliability::residentKb(service);
    // Allocator caches may keep a little: a quarter on top, and at least a few megabytes; an
    // emulator keeps what it translated too. Under a wrapper (valgrind) or a sanitizer the memory
    // is mostly theirs, so it is only reported.
    bool rssBack = !wrapper.empty() || !reliability::kMemoryMeasurable ||
                   rssAfter <= rssBefore + std::max<size_t>(rssBefore / 4, 4096) +
                                       testsupport::emulatorKeepsKb();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    printf("soak: %.1f s, %ld clients started, %ld killed with SIGKILL, %ld lived\n", elapsed,
           figures.started, figures.killed, figures.survived);
    printf("soak: %ld calls answered to clients that lived, %ld failed, %ld clients unaccounted\n",
           figures.calls, figures.failures, figures.lost);
    printf("soak: %d of %d stored entries intact\n", intact, kEntries);
    printf("soak: service descriptors %zu before, %zu after; manager %zu before, %zu after\n",
           fdsBefore, reliability::fdCount(service), managerFdsBefore,
           reliability::fdCount(manager));
    printf("soak: service resident memory %zu kB before, %zu kB after\n", rssBefore, rssAfter);
    // A signal a wrapper can report at (valgrind lists the descriptors still open), and at which
    // the sanitized servers run the leak checker.
    const reliability::Stack::Ends ends = stack.stop(SIGTERM);
    bool endedClean = true;
    if (reliability::kLeakCheckedOnTerm) {
        endedClean = WIFEXITED(ends.service) && WEXITSTATUS(ends.service) == 0 &&
                     WIFEXITED(ends.manager) && WEXITSTATUS(ends.manager) == 0;
        printf("soak: leak check at the end: service status %d, manager status %d\n", ends.service,
               ends.manager);
    }
    const std::string report = stack.sanitizerReport();
    printf("soak: sanitizer reports of the servers: %s\n",
           report.empty() ? "none" : report.c_str());
    bool passed = figures.failures == 0 && figures.lost == 0 && intact == kEntries && fdsBack &&
                  managerFdsBack && rssBack && figures.calls > 0 && endedClean && report.empty();
    printf("soak: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "--worker") == 0) return runWorker(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    int seconds = argc >= 2 ? atoi(argv[1]) : 180;
    if (seconds <= 0) {
        fprintf(stderr, "usage: zorva_soak [SECONDS] [WRAPPER...]\n");
        return 2;
    }
    return runSoak(seconds, std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
}
