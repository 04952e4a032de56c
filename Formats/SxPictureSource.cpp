/*
 * Implements the memory budget of one open and the source through which decoders read a picture's
 * bytes. A memory source answers every read from its view. A file source answers reads that lie
 * inside its head from the head given at construction, and the rest from the file; At keeps a
 * window of up to two pieces, so a walk through blocks rereads little. LimitTo shrinks size, head,
 * memory and window together, so no read reaches past the extent. Bytes copies a file's run into a
 * buffer taken from the same budget, which gets the bytes back when the buffer goes.
 */
#include "Formats/SxPictureSource.h"

#include <algorithm>
#include <cstring>

// A failed compare-exchange reloads `left` from another thread's change and retries, so concurrent
// takes never drive the count below zero.
bool SxDecodeBudget::Take(uint64_t bytes) {
    uint64_t left = left_.load(std::memory_order_relaxed);
    do {
        if (bytes > left) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

void SxDecodeBudget::ForPicture(int64_t width, int64_t height) {
    // Only the first call with two positive sides sets sized_; a call with a zero or negative side
    // leaves it unset for a later call.
    if (width <= 0 || height <= 0 || sized_.exchange(true)) return;
    const uint64_t side = uint64_t(1) << 31;
    // Clamping each side to 2^31 keeps the product within 2^62, so it cannot overflow before the
    // cap on pixels.
    const uint64_t pixels = std::min<uint64_t>(uint64_t(width), side) * std::min<uint64_t>(uint64_t(height), side);
    Give(std::min<uint64_t>(pixels, uint64_t(kSxMaxImportPixelCount)) * kSxScratchPerPixel);
}

SxPictureSource::SxPictureSource(std::string_view bytes, uint64_t budgetBytes)
    : memory_(bytes), head_(bytes.substr(0, kSxPictureHeadBytes)), size_(bytes.size()), budget_(budgetBytes) {}

SxPictureSource::SxPictureSource(SxPlatform::FileReader& file, std::string_view head, uint64_t budgetBytes)
    : file_(&file), head_(head.substr(0, kSxPictureHeadBytes)), size_(file.size()), budget_(budgetBytes) {
    // The head is trimmed to the file's size, so reads served from it never pass size().
    if (head_.size() > size_) head_ = head_.substr(0, size_t(size_));
}

void SxPictureSource::LimitTo(uint64_t extent) {
    size_ = std::min(size_, extent);
    if (head_.size() > size_) head_ = head_.substr(0, size_t(size_));
    if (!file_) memory_ = memory_.substr(0, size_t(size_));
    windowTo_ = std::min(windowTo_, size_);
    // Trimming the window stops a cached piece from answering for bytes past the new extent.
    windowFrom_ = std::min(windowFrom_, windowTo_);
}

std::optional<std::string_view> SxPictureSource::Memory() const {
    if (file_) return std::nullopt;
    return memory_;
}

int64_t SxPictureSource::ReadAt(uint64_t at, void* out, size_t n) {
    if (at >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - at));
    if (!file_) {
        std::memcpy(out, memory_.data() + at, n);
        return int64_t(n);
    }
    // Only a read lying wholly inside the head is served from it; a read that straddles its end
    // goes to the file.
    if (at + n <= head_.size()) {
        std::memcpy(out, head_.data() + at, n);
        return int64_t(n);
    }
    char* to = static_cast<char*>(out);
    size_t done = 0;
    while (done < n) {
        const int64_t got = file_->ReadAt(at + done, to + done, n - done);
        if (got < 0) return -1;
        // A short count is reserved for the end at size(), so a file that ends earlier reports -1.
        if (got == 0) return -1;  // the file has become shorter than it was
        done += size_t(got);
    }
    return int64_t(n);
}

const unsigned char* SxPictureSource::At(uint64_t at, size_t count) {
    // The form count > size_ - at avoids overflowing at + count.
    if (count > kPieceBytes || at > size_ || count > size_ - at) return nullptr;
    if (!file_) return reinterpret_cast<const unsigned char*>(memory_.data() + at);
    if (at + count <= head_.size()) return reinterpret_cast<const unsigned char*>(head_.data() + at);
    if (at < windowFrom_ || at + count > windowTo_) {
        // A window of two pieces holds any piece of up to kPieceBytes starting at `at`, and fewer
        // bytes near the end.
        if (window_.empty()) window_.resize(2 * kPieceBytes);
        const int64_t got = ReadAt(at, window_.data(), window_.size());
        if (got < 0 || uint64_t(got) < count) {
            // Clearing the window on failure keeps its old bytes from being returned for a later
            // request.
            windowFrom_ = windowTo_ = 0;
            return nullptr;
        }
        windowFrom_ = at;
        windowTo_ = at + uint64_t(got);
    }
    return reinterpret_cast<const unsigned char*>(window_.data()) + (at - windowFrom_);
}

SxSourceBytes SxPictureSource::Bytes(uint64_t n) {
    SxSourceBytes bytes;
    n = std::min(n, size_);
    if (!file_) {
        bytes.view_ = memory_.substr(0, size_t(n));
        return bytes;
    }
    if (n <= head_.size()) {
        bytes.view_ = head_.substr(0, size_t(n));
        return bytes;
    }
    if (n > SIZE_MAX) {
        bytes.error_ = SxPictureError::TooLarge;
        return bytes;
    }
    bytes.copy_ = SxTakeBuffer<char>(budget_, size_t(n));
    if (!bytes.copy_) {
        bytes.error_ = SxPictureError::TooLarge;
        return bytes;
    }
    // Replacing the buffer releases it, giving its bytes back to the budget.
    if (ReadAt(0, bytes.copy_.data(), size_t(n)) != int64_t(n)) {
        bytes.copy_ = SxBudgetBuffer<char>();
        bytes.error_ = SxPictureError::Unreadable;
        return bytes;
    }
    bytes.view_ = std::string_view(bytes.copy_.data(), size_t(n));
    return bytes;
}
