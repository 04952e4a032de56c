#include "Formats/SxJpegSegments.h"

#include <cstring>

#include "Formats/SxDecodeSupport.h"

SxJpegWalker::Step SxJpegWalker::Next(SxJpegSegment* segment) {
    const unsigned char* b = SxDecode::Bytes(bytes_);
    const size_t size = bytes_.size();
    if (inScan_) {
        // The coded data, up to a marker other than a stuffed zero or a restart.
        for (;;) {
            const void* found = at_ < size ? std::memchr(b + at_, 0xFF, size - at_) : nullptr;
            if (!found) {
                at_ = size;
                return Step::End;
            }
            at_ = size_t(static_cast<const unsigned char*>(found) - b);
            size_t next = at_ + 1;
            while (next < size && b[next] == 0xFF) ++next;
            if (next == size) return Step::End;  // the coded data ends the bytes
            if (b[next] != 0x00 && (b[next] < 0xD0 || b[next] > 0xD7)) break;
            at_ = next + 1;
        }
        inScan_ = false;
    }
    if (at_ >= size) return Step::End;
    if (b[at_] != 0xFF) return Step::Broken;
    size_t at = at_;
    while (at < size && b[at] == 0xFF) ++at;  // fill bytes
    if (at == size) return Step::Cut;
    const unsigned char code = b[at++];
    // A stuffed zero where a marker must stand, or a reserved code (02-BF)
    // that no JPEG holds.
    if (code == 0x00 || (code >= 0x02 && code < 0xC0)) return Step::Broken;
    SxJpegSegment found;
    found.code = code;
    found.marker = at_;
    found.contents = at;
    if (!SxJpegMarkerStandsAlone(code)) {
        if (size - at < 2) return Step::Cut;
        const size_t length = SxDecode::BigEndian16(b + at);
        if (length < 2) return Step::Broken;
        if (size - at < length) return Step::Cut;
        found.contents = at + 2;
        found.length = length - 2;
        at += length;
    }
    at_ = at;
    inScan_ = code == 0xDA;
    *segment = found;
    return Step::Segment;
}

bool SxJpegWalker::SkipToMarker() {
    const size_t size = bytes_.size();
    const size_t from = at_ + 1;  // past the byte where the walk stopped
    const void* found = from < size ? std::memchr(bytes_.data() + from, 0xFF, size - from) : nullptr;
    if (!found) {
        at_ = size;
        return false;
    }
    at_ = size_t(static_cast<const char*>(found) - bytes_.data());
    return true;
}
