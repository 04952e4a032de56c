#include "Formats/SxPictureFormats.h"

#include "Formats/SxBmpDecoder.h"
#include "Formats/SxGifDecoder.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxPngFormat.h"
#include "Formats/SxTiffFormat.h"
#include "Formats/SxWebpDecoder.h"

SxPictureFormat SxPictureFormatOf(std::string_view bytes) {
    using namespace std::string_view_literals;
    using SxDecode::StartsWith;
    if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) return SxPictureFormat::Jpeg;
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"sv)) return SxPictureFormat::Png;
    if (StartsWith(bytes, "II*\0"sv) || StartsWith(bytes, "MM\0*"sv)) return SxPictureFormat::Tiff;
    if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) return SxPictureFormat::Gif;
    if (StartsWith(bytes, "BM"sv)) return SxPictureFormat::Bmp;
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return SxPictureFormat::Webp;
    if (StartsWith(bytes, "8BPS"sv)) return SxPictureFormat::Psd;
    return SxPictureFormat::Unknown;
}

SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format) {
    switch (format) {
        case SxPictureFormat::Bmp: return {SxBmpBudget(bytes)};
        case SxPictureFormat::Png: return SxPngBudget(bytes);
        case SxPictureFormat::Jpeg: return {SxJpegBudget(bytes)};
        case SxPictureFormat::Tiff: return SxTiffBudget(bytes);
        case SxPictureFormat::Gif: return SxGifBudget(bytes);
        case SxPictureFormat::Webp: return SxWebpBudget(bytes);
        case SxPictureFormat::Psd:
        case SxPictureFormat::Unknown: break;
    }
    return {};
}

SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize) {
    const SxPictureFormat format = SxPictureFormatOf(head);
    if (format == SxPictureFormat::Unknown) return SxPictureError::NotAPicture;
    if (head.size() >= fileSize) return SxPictureBudgetOf(head, format).error;
    switch (format) {
        case SxPictureFormat::Jpeg: return SxJpegHeadBudget(head, fileSize);
        case SxPictureFormat::Png: return SxPngHeadBudget(head, fileSize).error;
        default: break;
    }
    return SxPictureError::None;
}
