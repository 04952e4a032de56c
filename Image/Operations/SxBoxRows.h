#pragma once
// Box-blurred rows on demand, for operations that combine blurs row by row
// (chained passes, mixes of two radii, sharpening) without image-sized
// buffers. The rows hold exactly the bytes of SxBoxBlur / SxBoxBlurAlpha over
// a whole image.

#include <cstdint>
#include <memory>

// Rows of picture bytes (4 per colour pixel, 1 per grey pixel), asked for in
// increasing order.
class SxRowSource {
public:
    virtual ~SxRowSource() = default;
    virtual const uint8_t* Row(int64_t y) = 0;
};

// The rows of an image in memory.
class SxImageRows final : public SxRowSource {
public:
    SxImageRows(const uint8_t* pixels, int64_t bytesPerRow) : pixels_(pixels), bytesPerRow_(bytesPerRow) {}
    const uint8_t* Row(int64_t y) override { return pixels_ + y * bytesPerRow_; }

private:
    const uint8_t* pixels_;
    int64_t bytesPerRow_;
};

// The box blur of a whole width x height source, one row at a time.
// Row(y) computes the rows up to y (in order) and returns row y; the last
// `keep` rows computed stay valid. Computing row y reads source rows up to
// y + r and never again source rows up to y - r, so a caller working in
// place may overwrite those.
class SxBoxRowStream : public SxRowSource {
public:
    // radius >= 1 and not NaN (smaller radii copy, which the caller does);
    // channels is 4 or 1. Allocates everything here (std::bad_alloc).
    static std::unique_ptr<SxBoxRowStream> Create(SxRowSource& source, int64_t width, int64_t height, int channels,
                                                  float radius, int64_t keep);
    // The same for the rows firstRow..lastRow (inclusive) of the blur only:
    // Row(y) is asked for y in that range. Rows of integer sums (Exact) are
    // the same bytes whatever row the stream starts at (see SumsExact).
    static std::unique_ptr<SxBoxRowStream> CreateRows(SxRowSource& source, int64_t width, int64_t height,
                                                      int channels, float radius, int64_t keep, int64_t firstRow,
                                                      int64_t lastRow);
    // Whether the blur of `radius` on a width x height image sums in integers.
    static bool SumsExact(int64_t width, int64_t height, float radius);
    // The box radius r = trunc(radius + 0.5), limited to max(width, height).
    virtual int64_t BoxRadius() const = 0;
};

// The box radius SxBoxBlur uses for `radius` (>= 1) on a width x height image.
int64_t SxBoxRadiusFor(float radius, int64_t width, int64_t height);
