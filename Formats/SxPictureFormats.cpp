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

template <typename Image>
SxOpened<Image> Failed(SxPictureError code) {
    return {nullptr, SxPictureStatus(code == SxPictureError::None ? SxPictureError::NotAPicture : code)};
}

// A failure with the status a decoder gave (its message made once), or
// NotAPicture for none.
template <typename Image>
SxOpened<Image> Failed(SxStatus<SxPictureError> status) {
    if (status.code == SxPictureError::None) return Failed<Image>(SxPictureError::NotAPicture);
    return {nullptr, std::move(status)};
}

// Pixels from a decoder of this folder as an image of their own.
template <typename Image, typename Pixel>
SxOpened<Image> Adopt(SxDecodedPixels<Pixel> decoded) {
    if (!decoded.pixels) return Failed<Image>(std::move(decoded.status));
    std::unique_ptr<Image> image(new (std::nothrow) Image());
    if (!image) return Failed<Image>(SxPictureError::TooLarge);
    image->AdoptBuffer(decoded.pixels.release(), decoded.width, decoded.height);
    return {std::move(image), std::move(decoded.status)};
}

// Colour pixels reduced to grey levels in a buffer of their own.
SxOpenedGreyPicture Reduced(SxDecodedPixels<SxRgbaBytes> decoded) {
    if (!decoded.pixels) return Failed<SxImageAlphaByte>(std::move(decoded.status));
    SxDecodedPixels<SxAlphaByte> grey;
    try {
        grey.pixels.reset(SxAllocPixels<SxAlphaByte>(decoded.width, decoded.height));
    } catch (const std::bad_alloc&) {
        return Failed<SxImageAlphaByte>(SxPictureError::TooLarge);
    }
    const SxRgbaBytes* pixels = decoded.pixels.get();
    SxAlphaByte* levels = grey.pixels.get();
    const size_t count = size_t(decoded.width) * size_t(decoded.height);
    for (size_t i = 0; i < count; ++i) levels[i] = SxGreyLevel(pixels[i]);
    grey.width = decoded.width;
    grey.height = decoded.height;
    grey.status = std::move(decoded.status);
    return Adopt<SxImageAlphaByte>(std::move(grey));
}

// A decoder of this folder as the table's colour and grey readers.
template <SxDecodedPixels<SxRgbaBytes> (*Decode)(std::string_view)>
SxOpenedPicture Colour(std::string_view bytes) {
    return Adopt<SxImageRgbaBytes>(Decode(bytes));
}
template <SxDecodedPixels<SxRgbaBytes> (*Decode)(std::string_view)>
SxOpenedGreyPicture Grey(std::string_view bytes) {
    return Reduced(Decode(bytes));
}

// PSD's decoder gives straight alpha; the table's readers premultiplied.
SxDecodedPixels<SxRgbaBytes> PremultipliedPsd(std::string_view bytes) {
    if (bytes.size() > size_t(INT32_MAX)) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    SxDecodedPixels<SxRgbaBytes> psd = SxDecodePsd(bytes);
    if (psd.pixels) SxPremultiplyRow(psd.pixels.get(), size_t(psd.width) * size_t(psd.height));
    return psd;
}

SxOpenedGreyPicture JpegGrey(std::string_view bytes) { return Adopt<SxImageAlphaByte>(SxDecodeJpegGrey(bytes)); }

// A decoder of this folder from an open file as the table's.
template <std::optional<SxDecodedPixels<SxRgbaBytes>> (*Decode)(std::string_view, SxPlatform::FileReader&)>
std::optional<SxOpenedPicture> ColourFile(std::string_view head, SxPlatform::FileReader& file) {
    std::optional<SxDecodedPixels<SxRgbaBytes>> decoded = Decode(head, file);
    if (!decoded) return std::nullopt;
    return Adopt<SxImageRgbaBytes>(std::move(*decoded));
}

// A decoder over a picture's source as the table's readers of bytes and of
// an open file, and its extent over the file's source (until the table
// reads through the source itself).
template <SxDecodedPixels<SxRgbaBytes> (*Decode)(SxPictureSource&)>
SxDecodedPixels<SxRgbaBytes> FromMemory(std::string_view bytes) {
    SxPictureSource source(bytes);
    return Decode(source);
}
template <SxDecodedPixels<SxRgbaBytes> (*Decode)(SxPictureSource&)>
std::optional<SxDecodedPixels<SxRgbaBytes>> FromFile(std::string_view head, SxPlatform::FileReader& file) {
    SxPictureSource source(file, head);
    return Decode(source);
}
template <uint64_t (*Extent)(SxPictureSource&)>
uint64_t ExtentOfFile(std::string_view head, SxPlatform::FileReader& file) {
    SxPictureSource source(file, head);
    return Extent(source);
}

// Camera raw files are TIFF structures: their first bytes are looked at as
// such before the file is read.
SxPictureError CameraRawHead(std::string_view head, uint64_t) {
    return StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) ? SxPictureError::None
                                                                      : SxPictureError::NotAPicture;
}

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

// The table, by format (Unknown first, holding nothing); the signatures are
// tried in this order.
constexpr std::array<SxPictureFormatEntry, kFormats> kTable = {{
    {},  // Unknown
    {SxPictureFormat::Jpeg, "jpeg", SxIsJpeg, [](std::string_view b) { return SxPictureBudget{SxJpegBudget(b)}; },
     SxJpegHeadBudget, SxJpegOrientation, Colour<SxDecodeJpeg>, JpegGrey, ColourFile<SxDecodeJpegFile>, nullptr, "",
     nullptr, WriteJpeg},
    {SxPictureFormat::Png, "png", [](std::string_view b) { return StartsWith(b, "\x89PNG\r\n\x1A\n"sv); }, SxPngBudget,
     [](std::string_view h, uint64_t size) { return SxPngHeadBudget(h, size).error; }, SxPngOrientation,
     Colour<FromMemory<SxDecodePng>>, Grey<FromMemory<SxDecodePng>>, ColourFile<FromFile<SxDecodePng>>,
     ExtentOfFile<SxPngExtent>, "", nullptr, SxWritePng,
     PngWrites},
    {SxPictureFormat::Tiff, "tiff", [](std::string_view b) { return StartsWith(b, "II*\0"sv) || StartsWith(b, "MM\0*"sv); },
     SxTiffBudget, nullptr, SxTiffOrientation, Colour<SxDecodeTiff>, Grey<SxDecodeTiff>, ColourFile<SxDecodeTiffFile>},
    {SxPictureFormat::Gif, "gif", [](std::string_view b) { return StartsWith(b, "GIF87a"sv) || StartsWith(b, "GIF89a"sv); },
     SxGifBudget, SxGifHeadBudget, nullptr, Colour<SxDecodeGif>, Grey<SxDecodeGif>, nullptr, SxGifExtent},
    {SxPictureFormat::Bmp, "bmp", [](std::string_view b) { return StartsWith(b, "BM"sv); },
     [](std::string_view b) { return SxPictureBudget{SxBmpBudget(b)}; }, nullptr, nullptr, Colour<SxDecodeBmp>,
     Grey<SxDecodeBmp>, ColourFile<SxDecodeBmpFile>,
     [](std::string_view h, SxPlatform::FileReader& f) { return SxBmpExtent(h, f.size()); }},
    {SxPictureFormat::Webp, "webp",
     [](std::string_view b) { return b.size() >= 12 && StartsWith(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv; },
     SxWebpBudget, nullptr, SxWebpOrientation, Colour<SxDecodeWebp>, Grey<SxDecodeWebp>, nullptr, SxWebpExtent},
    {SxPictureFormat::Psd, "psd", [](std::string_view b) { return StartsWith(b, "8BPS"sv); }, nullptr, SxPsdHeadBudget,
     nullptr, Colour<PremultipliedPsd>, Grey<PremultipliedPsd>, nullptr, SxPsdExtent},
    {SxPictureFormat::CameraRaw, "raw", nullptr, nullptr, CameraRawHead, SxCameraRawOrientation, SxDecodeCameraRaw,
     nullptr, nullptr, nullptr, "NEF CR2 ", SxDevelopCameraRawFile},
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

// A decoder's image with its reason: a failure is never None, a picture is
// None or Damaged.
template <typename Image>
SxOpened<Image> Settled(SxOpened<Image> opened) {
    const SxPictureError reason = opened.status.code;
    if (!opened.image) return Failed<Image>(std::move(opened.status));
    if (reason != SxPictureError::Damaged && reason != SxPictureError::None) {
        opened.status = SxPictureStatus(SxPictureError::None);
    }
    return opened;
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

SxOpenedPicture SxDecodePictureRgba(std::string_view bytes) {
    const size_t i = IndexOf(bytes);
    const SxColourReader decode = kTable[i].decode;
    if (!decode) return Failed<SxImageRgbaBytes>(SxPictureError::NotAPicture);
    return Settled(decode(bytes));
}

SxOpenedGreyPicture SxDecodePictureGrey(std::string_view bytes) {
    const size_t i = IndexOf(bytes);
    const SxGreyReader decode = kTable[i].decodeGrey;
    if (!decode) return Failed<SxImageAlphaByte>(SxPictureError::NotAPicture);
    return Settled(decode(bytes));
}

std::optional<SxOpenedPicture> SxDecodePictureFileRgba(std::string_view head, SxPlatform::FileReader& file) {
    const SxColourFileReader decode = kTable[IndexOf(head)].decodeFile;
    if (!decode) return std::nullopt;
    std::optional<SxOpenedPicture> opened = decode(head, file);
    if (!opened) return std::nullopt;
    return Settled(std::move(*opened));
}

SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format) {
    const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(format);
    return entry.budget ? entry.budget(bytes) : SxPictureBudget{};
}

uint64_t SxPictureExtent(std::string_view head, SxPlatform::FileReader& file) {
    const SxPictureFormatEntry& entry = kTable[IndexOf(head)];
    return entry.extent ? std::min(file.size(), entry.extent(head, file)) : file.size();
}

SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize) {
    const SxPictureFormatEntry& entry = kTable[IndexOf(head)];
    if (entry.format == SxPictureFormat::Unknown) return SxPictureError::NotAPicture;
    if (head.size() >= fileSize) return SxPictureBudgetOf(head, entry.format).error;
    return entry.headBudget ? entry.headBudget(head, fileSize) : SxPictureError::None;
}
