// The driver's copy, in a file of its own: the driver's scheduling file is
// built without ThreadSanitizer's instrumentation, this one with it.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Image/Core/SxParallel.h"

void SxParallelCopy(void* dst, const void* src, size_t bytes) {
    if (bytes == 0 || dst == src) return;
    // Bands of 64 KiB, the copy's "rows".
    constexpr size_t kBand = size_t(1) << 16;
    const size_t bands = (bytes + kBand - 1) / kBand;
    if (bands > size_t(INT32_MAX)) {
        std::memcpy(dst, src, bytes);
        return;
    }
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    SxParallelRows(0, int(bands), int64_t(kBand / 4), [&](int b, int e) {
        const size_t begin = size_t(b) * kBand;
        const size_t end = std::min(bytes, size_t(e) * kBand);
        std::memcpy(d + begin, s + begin, end - begin);
    });
}
