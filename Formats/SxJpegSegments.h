#pragma once
// The marker segments of a JPEG, walked in one place: the decoder, its
// budget, the check of a file's first bytes and the orientation reader all
// read a JPEG's layout through this walker.
//
// A JPEG is its start-of-image marker (FF D8), then markers: FF, any number of
// fill bytes FF, and a code. The codes 01 (TEM), D0-D7 (restarts), D8 (start
// of image) and D9 (end of image) stand alone; every other marker carries a
// segment whose first two bytes give its length, themselves included. A
// scan's header (DA) is followed by its coded data, which runs up to the next
// marker other than a stuffed zero (FF 00) or a restart.

#include <cstddef>
#include <cstdint>
#include <string_view>

// How far into a file a JPEG's header (its segments up to its first scan's
// header) may run: twice the largest colour profile a JPEG carries (255
// segments of 64 KiB), the largest metadata there is ahead of a frame.
constexpr uint64_t kSxJpegMostHeaderBytes = uint64_t(32) << 20;

// Whether a marker code stands alone, without a segment.
constexpr bool SxJpegMarkerStandsAlone(unsigned char code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}

// Whether a marker code starts a frame (its header gives the picture's size
// and components): SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
constexpr bool SxJpegMarkerStartsFrame(unsigned char code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// One marker and its segment.
struct SxJpegSegment {
    unsigned char code = 0;
    size_t marker = 0;    // where the marker's first FF stands (fill bytes included)
    size_t contents = 0;  // the segment's contents, after its length (the byte after the code when it stands alone)
    size_t length = 0;    // the contents' bytes (0 when it stands alone)
    std::string_view Contents(std::string_view bytes) const { return bytes.substr(contents, length); }
};

class SxJpegWalker {
public:
    // How a step ended.
    enum class Step {
        Segment,  // a marker, with its segment whole
        End,      // the bytes end where a marker may stand
        Cut,      // the bytes end inside a marker or its segment
        Broken,   // a byte other than FF where a marker must stand, a reserved code, or a length below 2
    };

    // The bytes of a JPEG from its start; the walk begins after FF D8.
    explicit SxJpegWalker(std::string_view bytes) : bytes_(bytes) {}
    // The walk going on in bytes that follow those it stopped in: from `at`
    // (0 where the bytes start where it stopped), inside a scan's coded data
    // or not, as it was there.
    SxJpegWalker(std::string_view bytes, size_t at, bool inScan) : bytes_(bytes), at_(at), inScan_(inScan) {}

    // The next marker and its segment (after a scan's header, after the scan's
    // coded data). At End, Cut and Broken the walk stays where it stopped: at
    // Cut, the start of the marker that is cut.
    Step Next(SxJpegSegment* segment);

    // Skips bytes after where the walk stopped up to the next FF, as libjpeg
    // skips data between segments that it cannot place; false (at the end of
    // the bytes) when there is none.
    bool SkipToMarker();

    // Where the walk stands: the start of the next marker, or where it stopped.
    size_t position() const { return at_; }
    // Whether the walk stands inside a scan's coded data.
    bool inScan() const { return inScan_; }

private:
    std::string_view bytes_;
    size_t at_ = 2;
    bool inScan_ = false;
};
