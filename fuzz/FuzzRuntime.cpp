// SPDX-License-Identifier: Apache-2.0
#include "FuzzRuntime.h"

#include <stdio.h>
#include <stdlib.h>

#include "TempDir.h"

// The sanitizers' symbolizer, when there is one (not in a build for coverage).
extern "C" __attribute__((weak)) void __sanitizer_symbolize_pc(void* pc, const char* format,
                                                               char* out, size_t size);

namespace zorva_fuzz {

namespace {

// libFuzzer names each new function it reaches through the sanitizers' symbolizer, a process of
// its own that keeps two pipes open from its first use: started here, before any target counts
// its descriptors.
void startSymbolizer() {
    if (__sanitizer_symbolize_pc == nullptr) return;
    char name[64];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&startSymbolizer), "%f", name, sizeof(name));
}

}  // namespace

const std::string& fuzzRuntimeDir() {
    // Destroyed at exit, after the process transport has removed its socket file, or not at all
    // when the fuzzer dies: then the guard removes the folder.
    static testsupport::TempDir folder("zorva-fuzz");
    static const std::string path = [] {
        if (folder.path().empty()) {
            fprintf(stderr, "fuzz: cannot make a runtime directory under /tmp\n");
            abort();
        }
        std::string dir = folder.path().string();
        setenv("HWBINDER_DIR", dir.c_str(), 1);
        startSymbolizer();
        return dir;
    }();
    return path;
}

}  // namespace zorva_fuzz
