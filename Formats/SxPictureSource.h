#pragma once
// A picture's bytes as every decoder reads them: in memory, or the open file
// read in pieces, never past the bytes that can matter to its picture; and
// the one budget of memory its decode may take beyond the picture's pixels.
// Every library reads through the source (random access, a window of pieces
// for walks through blocks, or one run of its bytes). The decoders take
// their scratch buffers from the budget, and a library's own working memory
// as far as it lets them: libpng's and zlib's allocations and libjpeg's
// arrays are counted, libraw's raw data and each single allocation of
// libtiff's are held below what is left of it, libwebp's is taken as an
// estimate while it decodes. Not counted: the MagickWand's memory (PSD),
// the libraries' small structures, and the windows of pieces the source and
// the readers over it keep (at most a few MiB).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxAlloc.h"

// How much of a picture file is looked at before the rest is read: every
// header fits unless its metadata is unusually large.
constexpr size_t kSxPictureHeadBytes = size_t(256) << 10;

// What a decode may allocate beyond its picture when its open sets nothing
// else: rows, bands, strips and a library's scratch.
constexpr uint64_t kSxDecodeBudgetBytes = uint64_t(64) << 20;

// The memory one open may take beyond its picture. Taken and given back from
// any thread.
class SxDecodeBudget {
public:
    explicit SxDecodeBudget(uint64_t bytes) : left_(bytes) {}
    SxDecodeBudget(const SxDecodeBudget&) = delete;
    SxDecodeBudget& operator=(const SxDecodeBudget&) = delete;

    uint64_t left() const { return left_.load(std::memory_order_relaxed); }
    // Takes `bytes`; false, and nothing taken, when fewer are left.
    bool Take(uint64_t bytes);
    void Give(uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }
    // Told once by the decoder, when its picture's size is known and held
    // against what the file can code: the budget grows by twice the
    // picture's pixels (kSxScratchPerPixel bytes a pixel), what a legitimate
    // decode's scratch may take (a progressive JPEG's coefficients, 2 bytes
    // a sample; an interlaced picture's rows; a strip of a whole picture).
    // Later calls change nothing; a picture beyond the most pixels a
    // picture may have counts as that most.
    void ForPicture(int64_t width, int64_t height);

private:
    std::atomic<uint64_t> left_;
    std::atomic<bool> sized_{false};
};

// What a picture's size adds to its open's budget, per pixel.
constexpr uint64_t kSxScratchPerPixel = 8;

// A buffer of `size()` zeroed T taken from a budget, given back when it goes.
// Empty (false, null) when the budget or the system could not give it.
// Move-only.
template <typename T>
class SxBudgetBuffer {
public:
    SxBudgetBuffer() = default;
    ~SxBudgetBuffer() { Release(); }
    SxBudgetBuffer(SxBudgetBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          budget_(std::exchange(other.budget_, nullptr)) {}
    SxBudgetBuffer& operator=(SxBudgetBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            budget_ = std::exchange(other.budget_, nullptr);
        }
        return *this;
    }
    SxBudgetBuffer(const SxBudgetBuffer&) = delete;
    SxBudgetBuffer& operator=(const SxBudgetBuffer&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    template <typename U>
    friend SxBudgetBuffer<U> SxTakeBuffer(SxDecodeBudget& budget, size_t count);
    void Release() {
        if (!data_) return;
        SxFreePixels(data_);
        budget_->Give(uint64_t(size_) * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    SxDecodeBudget* budget_ = nullptr;
};

// `count` zeroed T from the budget (by the library's checked allocation);
// empty when the budget has not that much left or the system has no memory.
template <typename T>
SxBudgetBuffer<T> SxTakeBuffer(SxDecodeBudget& budget, size_t count) {
    SxBudgetBuffer<T> buffer;
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return buffer;
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    if (!budget.Take(bytes)) return buffer;
    try {
        buffer.data_ = SxAllocPixels<T>(int64_t(count), 1);
    } catch (const std::bad_alloc&) {
        budget.Give(bytes);
        return buffer;
    }
    buffer.size_ = count;
    buffer.budget_ = &budget;
    return buffer;
}

class SxPictureSource;

// The first bytes of a source as one run (SxPictureSource::Bytes): a view of
// its memory, or a copy of the file's in a buffer of the budget. Move-only.
class SxSourceBytes {
public:
    // The bytes; empty on failure.
    std::string_view view() const { return view_; }
    // None, TooLarge (over the budget or out of memory) or Unreadable.
    SxPictureError error() const { return error_; }
    explicit operator bool() const { return error_ == SxPictureError::None; }

private:
    friend class SxPictureSource;
    SxBudgetBuffer<char> copy_;
    std::string_view view_;
    SxPictureError error_ = SxPictureError::None;
};

// A picture's bytes with its open's budget. Not copied; one reader at a time.
// Decoders read it by ReadAt (random access, also for the libraries that
// stream: each keeps its own position), At (pieces for a walk through
// blocks) or Bytes (libraries that need one run).
class SxPictureSource {
public:
    // Bytes in memory (they must outlive the source).
    explicit SxPictureSource(std::string_view bytes, uint64_t budgetBytes = kSxDecodeBudgetBytes);
    // An open file (it must outlive the source) whose first bytes are `head`
    // (as ReadFileHead read them; held by the caller as long as the source).
    SxPictureSource(SxPlatform::FileReader& file, std::string_view head, uint64_t budgetBytes = kSxDecodeBudgetBytes);
    SxPictureSource(const SxPictureSource&) = delete;
    SxPictureSource& operator=(const SxPictureSource&) = delete;

    // The bytes that can matter: all of them, or fewer after LimitTo.
    uint64_t size() const { return size_; }
    // No byte at or past `extent` is read.
    void LimitTo(uint64_t extent);
    // The first bytes, up to kSxPictureHeadBytes (and size()).
    std::string_view head() const { return head_; }
    // All the bytes when they are in memory; nullopt for a file.
    std::optional<std::string_view> Memory() const;

    // Up to n bytes from `at` into `out`: fewer only where size() ends (0 at
    // or past it); -1 when the read fails or the file has become shorter
    // than it was when opened.
    int64_t ReadAt(uint64_t at, void* out, size_t n);
    // The `count` bytes at `at` (count at most kPieceBytes), valid until the
    // next call of At; null when they run past size() or cannot be read.
    const unsigned char* At(uint64_t at, size_t count);
    static constexpr size_t kPieceBytes = size_t(64) << 10;

    // [0, min(n, size())) as one run of bytes: a view of memory, or the
    // file's read into a buffer taken from the budget.
    SxSourceBytes Bytes(uint64_t n = UINT64_MAX);

    SxDecodeBudget& budget() { return budget_; }

private:
    std::string_view memory_;  // all the bytes for a memory source
    SxPlatform::FileReader* file_ = nullptr;
    std::string_view head_;
    uint64_t size_ = 0;
    SxDecodeBudget budget_;
    std::string window_;  // the file's piece At looked at last
    uint64_t windowFrom_ = 0, windowTo_ = 0;
};
