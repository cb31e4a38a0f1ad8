#pragma once
// Flush-to-zero and denormals-are-zero for the extent of a scope: denormal arithmetic in the
// filters' decaying tails would cost the audio thread many times the normal price.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QUORVANE_HAS_MXCSR 1
#endif

namespace quorvane {

class ScopedFlushDenormals {
public:
    // [audio-thread] no allocation, no lock.
    ScopedFlushDenormals() noexcept {
#ifdef QUORVANE_HAS_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero);
#endif
    }
    ~ScopedFlushDenormals() {
#ifdef QUORVANE_HAS_MXCSR
        _mm_setcsr(saved_);
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr std::uint32_t flush_to_zero = 0x8000;
    static constexpr std::uint32_t denormals_are_zero = 0x0040;
    std::uint32_t saved_ = 0;
};

} // namespace quorvane
