#include "Formats/SxPictureFormats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

#include "Formats/SxBmpDecoder.h"
#include "Formats/SxCameraRaw.h"
#include "Formats/SxGifDecoder.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxJpegEncoder.h"
#include "Formats/SxPhotoOrientation.h"
#include "Formats/SxPixelRows.h"
#include "Formats/SxPngDecoder.h"
#include "Formats/SxPngEncoder.h"
#include "Formats/SxPngFormat.h"
#include "Formats/SxPsdDecoder.h"
#include "Formats/SxTiffFormat.h"
#include "Formats/SxWebpDecoder.h"

namespace {

using namespace std::string_view_literals;
using SxDecode::StartsWith;

// Qt's rounding of a double to an int (qRound), by which its JPEG writer
// chose the JFIF density.
int RoundAsQt(double v) { return v >= 0.0 ? int(v + 0.5) : int(v - double(int(v - 1)) + 0.5) + int(v - 1); }

// The JFIF density Qt's writer stores for a picture's dots per metre: whole
// dots per inch or per centimetre, whichever rounds the two values with the
// smaller error (measured in inches), per inch when equal.
SxJpegDensity JpegDensity(int dotsPerMeterX, int dotsPerMeterY) {
    const auto roundedAway = [](double v) { return std::abs(v - double(RoundAsQt(v))); };
    const double inchX = dotsPerMeterX * 2.54 / 100., inchY = dotsPerMeterY * 2.54 / 100.;
    const double cmX = dotsPerMeterX / 100., cmY = dotsPerMeterY / 100.;
    const double inchError = roundedAway(inchX) + roundedAway(inchY);
    const double cmError = (roundedAway(cmX) + roundedAway(cmY)) * 2.54;
    SxJpegDensity density;
    if (inchError < cmError) {
        density.unit = 1;
        density.x = uint16_t(RoundAsQt(inchX));
        density.y = uint16_t(RoundAsQt(inchY));
    } else {
        density.unit = 2;
        density.x = uint16_t((dotsPerMeterX + 50) / 100);
        density.y = uint16_t((dotsPerMeterY + 50) / 100);
    }
    return density;
}

// JPEG: the colour bytes of the rows, alpha left out, at Qt's mapping of the
// writer's quality (75 when unset, at most 100).
SxWriteStatus WriteJpeg(const SxPictureWrite& picture, SxPlatform::ByteSink& sink) {
    SxJpegSettings settings;
    settings.quality = picture.quality < 0 ? 75 : std::min(picture.quality, 100);
    settings.density = JpegDensity(picture.dotsPerMeterX, picture.dotsPerMeterY);
    const SxJpegStatus encoded = SxEncodeJpeg(picture.rows, settings, sink);
    switch (encoded.code) {
        case SxJpegError::None: return SxWriteStatus::Ok();
        case SxJpegError::NotTaken: return SxWriteStatus::Make(SxWriteError::WriteFailed, encoded.message);
        case SxJpegError::NoPicture: return SxWriteStatus::Make(SxWriteError::NoPicture, encoded.message);
        default: return SxWriteStatus::Make(SxWriteError::EncodeFailed, encoded.message);
    }
}

// PNG: straight alpha (RGBA) at the default compression; other pictures go
// to the platform's writer, as Qt's writer stores them.
bool PngWrites(const SxPictureWrite& picture) {
    return picture.alpha == SxArgbWords::Straight && picture.compression < 0;
}

constexpr size_t kFormats = 9;

bool IsPng(std::string_view b) { return StartsWith(b, "\x89PNG\r\n\x1A\n"sv); }
bool IsTiff(std::string_view b) {
    return StartsWith(b, "II*\0"sv) || StartsWith(b, "MM\0*"sv) || StartsWith(b, "II+\0"sv) || StartsWith(b, "MM\0+"sv);
}
bool IsGif(std::string_view b) { return StartsWith(b, "GIF87a"sv) || StartsWith(b, "GIF89a"sv); }
bool IsBmp(std::string_view b) { return StartsWith(b, "BM"sv); }
bool IsWebp(std::string_view b) { return b.size() >= 12 && StartsWith(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv; }
bool IsPsd(std::string_view b) { return StartsWith(b, "8BPS"sv); }

// The table, by format (Unknown first, holding nothing); the signatures are
// tried in this order.
constexpr std::array<SxPictureFormatEntry, kFormats> kTable = {{
    {},  // Unknown
    {.format = SxPictureFormat::Jpeg,
     .name = "jpeg",
     .startsLike = SxIsJpeg,
     .headBudget = SxJpegHeadBudget,
     .budget = [](std::string_view b) { return SxPictureBudget{SxJpegBudget(b)}; },
     .extent = SxJpegExtent,
     .decode = SxDecodeJpeg,
     .orientation = SxJpegOrientation,
     .write = WriteJpeg},
    {.format = SxPictureFormat::Png,
     .name = "png",
     .startsLike = IsPng,
     .headBudget = [](std::string_view h, uint64_t size) { return SxPngHeadBudget(h, size).error; },
     .budget = SxPngBudget,
     .extent = SxPngExtent,
     .decode = SxDecodePng,
     .orientation = SxPngOrientation,
     .write = SxWritePng,
     .writes = PngWrites},
    {.format = SxPictureFormat::Tiff,
     .name = "tiff",
     .startsLike = IsTiff,
     .budget = SxTiffBudget,
     .decode = SxDecodeTiff,
     .orientation = SxTiffOrientationOf},
    {.format = SxPictureFormat::Gif,
     .name = "gif",
     .startsLike = IsGif,
     .headBudget = SxGifHeadBudget,
     .budget = SxGifBudget,
     .extent = SxGifExtent,
     .decode = SxDecodeGif},
    {.format = SxPictureFormat::Bmp,
     .name = "bmp",
     .startsLike = IsBmp,
     .budget = [](std::string_view b) { return SxPictureBudget{SxBmpBudget(b)}; },
     .extent = SxBmpExtent,
     .decode = SxDecodeBmp},
    {.format = SxPictureFormat::Webp,
     .name = "webp",
     .startsLike = IsWebp,
     .budget = SxWebpBudget,
     .extent = SxWebpExtent,
     .decode = SxDecodeWebp,
     .orientation = SxWebpOrientation},
    {.format = SxPictureFormat::Psd,
     .name = "psd",
     .startsLike = IsPsd,
     .headBudget = SxPsdHeadBudget,
     .extent = SxPsdExtent,
     .decode = SxDecodePsd},
    // Camera raw files are TIFF structures: their first bytes are looked at
    // as such before the file is read, and libraw reads the orientation as it
    // develops the picture.
    {.format = SxPictureFormat::CameraRaw,
     .name = "raw",
     .extensions = "NEF CR2 ",
     .headBudget = [](std::string_view h, uint64_t) { return IsTiff(h) ? SxPictureError::None : SxPictureError::NotAPicture; },
     .decode = SxDecodeCameraRaw},
}};

constexpr bool InFormatOrder() {
    for (size_t i = 0; i < kFormats; ++i) {
        if (kTable[i].format != SxPictureFormat(i)) return false;
    }
    return true;
}
static_assert(InFormatOrder(), "the table holds each format at its own place");

size_t Index(SxPictureFormat format) {
    const size_t i = size_t(format);
    return i < kFormats ? i : 0;
}

// The entry whose signature the bytes start with; 0 (Unknown) for none.
size_t IndexOf(std::string_view bytes) {
    for (size_t i = 1; i < kFormats; ++i) {
        if (kTable[i].startsLike && kTable[i].startsLike(bytes)) return i;
    }
    return 0;
}

// The extension of a path's last component, after its last dot; empty for none.
std::string_view ExtensionOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// Whether `extensions` ("NEF CR2 ") holds the extension, in any case.
bool HoldsExtension(std::string_view extensions, std::string_view extension) {
    if (extension.empty()) return false;
    while (!extensions.empty()) {
        const size_t space = extensions.find(' ');
        const std::string_view one = extensions.substr(0, space);
        bool same = one.size() == extension.size();
        for (size_t i = 0; same && i < one.size(); ++i) {
            const char c = extension[i] >= 'a' && extension[i] <= 'z' ? char(extension[i] - 'a' + 'A') : extension[i];
            same = c == one[i];
        }
        if (same) return true;
        if (space == std::string_view::npos) break;
        extensions.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

SxPictureFormat SxPictureFormatOf(std::string_view bytes) { return kTable[IndexOf(bytes)].format; }

SxPictureFormat SxPictureFormatOfName(std::string_view path) {
    const std::string_view extension = ExtensionOf(path);
    for (size_t i = 1; i < kFormats; ++i) {
        if (HoldsExtension(kTable[i].extensions, extension)) return kTable[i].format;
    }
    return SxPictureFormat::Unknown;
}

const SxPictureFormatEntry& SxPictureFormatEntryOf(SxPictureFormat format) { return kTable[Index(format)]; }

SxPictureWriter SxPictureWriterFor(SxPictureFormat format, const SxPictureWrite& picture) {
    const SxPictureFormatEntry& entry = kTable[Index(format)];
    return entry.write && (!entry.writes || entry.writes(picture)) ? entry.write : nullptr;
}

SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format) {
    const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(format);
    return entry.budget ? entry.budget(bytes) : SxPictureBudget{};
}

SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize) {
    const SxPictureFormatEntry& entry = kTable[IndexOf(head)];
    if (entry.format == SxPictureFormat::Unknown) return SxPictureError::NotAPicture;
    if (head.size() >= fileSize) return SxPictureBudgetOf(head, entry.format).error;
    return entry.headBudget ? entry.headBudget(head, fileSize) : SxPictureError::None;
}
