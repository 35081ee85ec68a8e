/*
** failing_new.cpp: the replaced operator new and delete of failing_new.h.
*/
#include "failing_new.h"

#include <cstdlib>
#include <new>

long gAllocationsBeforeFailure = -1;
bool gStaysOut = false;
int gFailures = 0;
void (*gBeforeFree)(void *block) = nullptr;

namespace {

void *Allocate(std::size_t size) {
    if (gAllocationsBeforeFailure >= 0 && gAllocationsBeforeFailure-- == 0) {
        if (gStaysOut) gAllocationsBeforeFailure = 0;
        gFailures++;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void Free(void *p) noexcept {
    if (p != nullptr && gBeforeFree != nullptr) gBeforeFree(p);
    std::free(p);
}

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {   /* what the libraries' buffers use */
    try {
        return Allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { Free(p); }
void operator delete[](void *p) noexcept { Free(p); }
void operator delete(void *p, std::size_t) noexcept { Free(p); }
void operator delete[](void *p, std::size_t) noexcept { Free(p); }
