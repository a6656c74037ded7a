// SPDX-License-Identifier: Apache-2.0
// A global operator new that fails on request, in a file of its own so that the compiler does
// not pair its malloc and free with the new and delete expressions that call them.
#include "FailingAllocation.h"

#include <stdlib.h>

int gAllocationsBeforeFailure = -1;

void* operator new(size_t size) {
    if (gAllocationsBeforeFailure == 0) {
        gAllocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (gAllocationsBeforeFailure > 0) --gAllocationsBeforeFailure;
    void* memory = malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void* operator new[](size_t size) {
    return operator new(size);
}

// The forms that report failure with nullptr take the same path, so that every new pairs with
// this file's delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}

void operator delete(void* memory) noexcept {
    free(memory);
}

void operator delete[](void* memory) noexcept {
    free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    free(memory);
}

void operator delete[](void* memory, size_t) noexcept {
    free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    free(memory);
}
