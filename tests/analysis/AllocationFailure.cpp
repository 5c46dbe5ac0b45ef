// Replaces the global allocation functions of the analysis test program so that a test can make
// one chosen allocation fail, as a real memory shortage would.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/analysis/AnalysisSupport.h"

namespace {
std::atomic<long> g_countdown{-1};   // allocations left before the one that fails; -1: none fails
std::atomic<bool> g_failed{false};
std::atomic<std::size_t> g_minSize{0};

void* allocate(std::size_t n) {
    long c = n >= g_minSize.load() ? g_countdown.load() : -1;
    while (c >= 0) {
        if (g_countdown.compare_exchange_weak(c, c - 1)) {
            if (c == 0) {
                g_failed = true;
                throw std::bad_alloc();
            }
            break;
        }
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace analysistest {
AllocationFailure::AllocationFailure(long skip, std::size_t minSize) {
    g_failed = false;
    g_minSize = minSize;
    g_countdown = skip;
}
AllocationFailure::~AllocationFailure() { g_countdown = -1; }
bool AllocationFailure::failed() const { return g_failed; }
}  // namespace analysistest
