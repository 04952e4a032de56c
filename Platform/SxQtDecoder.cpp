#include "Platform/SxQtDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <jpeglib.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <wand/MagickWand.h>

#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxMagickWand.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"

namespace {

void SetError(SxPictureError* out, SxPictureError error) {
    if (out) *out = error;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool AcceptableSize(int64_t width, int64_t height) {
    const int64_t count = SxCheckedPixelCount(width, height);
    return count > 0 && count <= kSxMaxImportPixelCount;
}

// The reason for a size that is not acceptable: none at all is damage, too
// many pixels is a picture too large.
SxPictureError SizeError(int64_t width, int64_t height) {
    return width > 0 && height > 0 ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
}

// The QImageReader format for a picture signature; empty for none we read.
QByteArray QtFormatOf(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) return "jpeg";
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"sv)) return "png";
    if (StartsWith(bytes, "II*\0"sv) || StartsWith(bytes, "MM\0*"sv)) return "tiff";
    if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) return "gif";
    if (StartsWith(bytes, "BM"sv)) return "bmp";
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "webp";
    return {};
}

void QuietTiffMessage(const char*, const char*, va_list) {}

void RaiseReaderLimit() {
    static std::once_flag once;
    // A 2^28-pixel picture with 16-bit channels needs 2 GiB while decoding;
    // larger pictures are refused by the size checks before that.
    std::call_once(once, [] { QImageReader::setAllocationLimit(2048); });
}

QImage DecodeWithQt(std::string_view bytes, const QByteArray& format, SxPictureError* error) {
    RaiseReaderLimit();
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        SetError(error, SxPictureError::Unreadable);
        return QImage();
    }
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !AcceptableSize(size.width(), size.height())) {
        SetError(error, SizeError(size.width(), size.height()));
        return QImage();
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    if (!AcceptableSize(image.width(), image.height())) {
        SetError(error, SizeError(image.width(), image.height()));
        return QImage();
    }
    return image;
}

struct WandDeleter {
    void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};

// PSD through the MagickWand: the composite image (the file's first image),
// converted to RGB when stored otherwise, exported with straight alpha.
QImage DecodePsd(std::string_view bytes, SxPictureError* error) {
    // The header holds the size: "8BPS", version, 6 reserved bytes, channel
    // count, then height and width as 32-bit big-endian numbers.
    if (bytes.size() < 26) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!AcceptableSize(BigEndian32(header + 18), BigEndian32(header + 14))) {
        SetError(error, SizeError(BigEndian32(header + 18), BigEndian32(header + 14)));
        return QImage();
    }
    SxStartMagickWand();
    std::unique_ptr<MagickWand, WandDeleter> wand(NewMagickWand());
    if (!wand || MagickSetFormat(wand.get(), "PSD") == MagickFalse ||
        MagickReadImageBlob(wand.get(), bytes.data(), bytes.size()) == MagickFalse ||
        MagickGetNumberImages(wand.get()) == 0) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    MagickResetIterator(wand.get());
    if (MagickSetIteratorIndex(wand.get(), 0) == MagickFalse) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const ColorspaceType space = MagickGetImageColorspace(wand.get());
    if (space != sRGBColorspace && space != RGBColorspace && space != GRAYColorspace &&
        MagickTransformImageColorspace(wand.get(), sRGBColorspace) == MagickFalse) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const size_t w = MagickGetImageWidth(wand.get());
    const size_t h = MagickGetImageHeight(wand.get());
    if (w > size_t(INT32_MAX) || h > size_t(INT32_MAX) || !AcceptableSize(int64_t(w), int64_t(h))) {
        SetError(error, SizeError(int64_t(w), int64_t(h)));
        return QImage();
    }
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
    // "BGRA" bytes are QImage's ARGB32 word on a little-endian host.
    for (int y = 0; y < int(h); ++y) {
        if (MagickExportImagePixels(wand.get(), 0, y, w, 1, "BGRA", CharPixel, image.scanLine(y)) == MagickFalse) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
    }
    return image;
}

// ---- JPEG straight into the library's pixels ----
//
// Photos are mostly JPEGs. libjpeg-turbo (the library behind Qt's JPEG reader)
// decodes them here straight into the alpha-first pixel order, which saves
// Qt's intermediate image and its two conversions: several times faster on a
// 24-megapixel photo, with the same pixels (the same library with the same
// default settings). JPEGs in other colour spaces (CMYK, YCCK) go to Qt.

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

enum class JpegOutcome { Decoded, UseQt, NotAPicture, TooLarge };

// Decodes into a new buffer from SxAllocPixels: `grey` false gives SxRgbaBytes
// (opaque), true one grey byte per pixel. Nothing with a destructor lives in
// this function, as libjpeg leaves its errors by longjmp.
JpegOutcome DecodeJpeg(std::string_view bytes, bool grey, void** out, int* width, int* height) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.output_message = JpegQuiet;
    SxRgbaBytes* volatile colourBuffer = nullptr;
    SxAlphaByte* volatile greyBuffer = nullptr;
    unsigned char* volatile row = nullptr;
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        SxFreePixels(colourBuffer);
        SxFreePixels(greyBuffer);
        delete[] row;
        return JpegOutcome::NotAPicture;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::UseQt;
    }
    if (!AcceptableSize(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return SizeError(cinfo.image_width, cinfo.image_height) == SxPictureError::TooLarge ? JpegOutcome::TooLarge
                                                                                              : JpegOutcome::NotAPicture;
    }
    // Grey pictures are read as grey; colour ones as alpha-first pixels, and
    // for a grey result reduced like every other colour picture.
    const bool direct = !grey || space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey && space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_ARGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    const size_t components = size_t(cinfo.output_components);
    if (w != int(cinfo.image_width) || h != int(cinfo.image_height) || components != (cinfo.out_color_space == JCS_GRAYSCALE ? 1u : 4u)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::NotAPicture;
    }
    try {
        if (grey) {
            greyBuffer = SxAllocPixels<SxAlphaByte>(w, h);
        } else {
            colourBuffer = SxAllocPixels<SxRgbaBytes>(w, h);
        }
        if (!direct) row = new unsigned char[size_t(w) * 4];
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        SxFreePixels(colourBuffer);
        SxFreePixels(greyBuffer);
        return JpegOutcome::TooLarge;
    }
    unsigned char* const buffer = grey ? greyBuffer : reinterpret_cast<unsigned char*>(colourBuffer);
    const size_t stride = size_t(w) * (grey ? 1 : 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW target = direct ? buffer + y * stride : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
        if (!direct) {
            const auto* pixels = reinterpret_cast<const SxRgbaBytes*>(row);
            unsigned char* greyRow = buffer + y * stride;
            for (int x = 0; x < w; ++x) {
                const SxRgbaBytes& p = pixels[x];
                greyRow[x] = uint8_t((77u * p.red + 150u * p.green + 29u * p.blue + 128u) >> 8);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    *out = grey ? static_cast<void*>(greyBuffer) : static_cast<void*>(colourBuffer);
    *width = w;
    *height = h;
    return JpegOutcome::Decoded;
}

bool IsJpeg(std::string_view bytes) { return StartsWith(bytes, std::string_view("\xFF\xD8\xFF", 3)); }

}  // namespace

void SxPrepareTiffForQt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // ImageMagick's TIFF coder sets libtiff's process-wide message
        // handlers to functions that only work inside its own TIFF calls;
        // a message from Qt's TIFF reader would then reach them and abort.
        // Have the coder register now, then put quiet handlers back.
        SxStartMagickWand();
        ExceptionInfo* exception = AcquireExceptionInfo();
        (void)GetMagickInfo("TIFF", exception);
        DestroyExceptionInfo(exception);
        TIFFSetErrorHandler(QuietTiffMessage);
        TIFFSetWarningHandler(QuietTiffMessage);
    });
}

QImage SxDecodeQImage(std::string_view bytes, SxPictureError* error) {
    SxPrepareTiffForQt();
    try {
        SetError(error, SxPictureError::None);
        if (bytes.size() > size_t(INT32_MAX)) {
            SetError(error, SxPictureError::TooLarge);
            return QImage();
        }
        if (StartsWith(bytes, "8BPS")) return DecodePsd(bytes, error);
        const QByteArray format = QtFormatOf(bytes);
        if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        return DecodeWithQt(bytes, format, error);
    } catch (const std::bad_alloc&) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
}

QImage SxDecodeCameraRawQImage(std::string_view bytes, SxPictureError* error) {
    SetError(error, SxPictureError::None);
    try {
        auto raw = std::make_unique<LibRaw>();
        if (bytes.empty() ||
            raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        const auto& sizes = raw->imgdata.sizes;
        if (!AcceptableSize(sizes.raw_width, sizes.raw_height) || !AcceptableSize(sizes.width, sizes.height)) {
            SetError(error, AcceptableSize(sizes.raw_width, sizes.raw_height) ? SizeError(sizes.width, sizes.height)
                                                                               : SizeError(sizes.raw_width, sizes.raw_height));
            return QImage();
        }
        raw->imgdata.params.user_flip = 0;  // keep the stored orientation
        raw->imgdata.params.use_camera_wb = 1;
        raw->imgdata.params.output_bps = 8;
        raw->imgdata.params.half_size = 0;
        if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        int status = LIBRAW_SUCCESS;
        std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> processed(
            raw->dcraw_make_mem_image(&status), &LibRaw::dcraw_clear_mem);
        if (!processed || status != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP ||
            processed->bits != 8 || (processed->colors != 3 && processed->colors != 1)) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        const int w = processed->width, h = processed->height, colors = processed->colors;
        if (!AcceptableSize(w, h) || size_t(processed->data_size) < size_t(w) * size_t(h) * size_t(colors)) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        QImage image(w, h, QImage::Format_RGB32);
        if (image.isNull()) {
            SetError(error, SxPictureError::TooLarge);
            return QImage();
        }
        const unsigned char* src = processed->data;
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x, src += colors) {
                out[x] = colors == 3 ? qRgb(src[0], src[1], src[2]) : qRgb(src[0], src[0], src[0]);
            }
        }
        return image;
    } catch (...) {
        // libraw reports its own failures by status; anything thrown past it
        // (allocation) still must not reach the caller.
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
}

namespace {

// The pixels of a decoded QImage in our own layout; a conversion that cannot
// allocate them means the picture is too large.
template <typename Image>
Image* FromQImage(const QImage& image, Image* (*convert)(const QImage&), SxPictureError* error) {
    if (image.isNull()) return nullptr;
    Image* result = convert(image);
    if (!result) SetError(error, SxPictureError::TooLarge);
    return result;
}

// JPEG straight through libjpeg into the image's own buffer (grey when asked);
// everything else, and any JPEG libjpeg hands back, through Qt.
template <typename Image, typename Pixel>
Image* DecodePicture(std::string_view bytes, bool grey, Image* (*convert)(const QImage&),
                     SxPictureError* error) {
    if (IsJpeg(bytes)) {
        void* pixels = nullptr;
        int w = 0, h = 0;
        switch (DecodeJpeg(bytes, grey, &pixels, &w, &h)) {
            case JpegOutcome::Decoded: {
                auto* image = new (std::nothrow) Image();
                if (!image) {
                    SxFreePixels(static_cast<Pixel*>(pixels));
                    SetError(error, SxPictureError::TooLarge);
                    return nullptr;
                }
                image->AdoptBuffer(static_cast<Pixel*>(pixels), w, h);
                SetError(error, SxPictureError::None);
                return image;
            }
            case JpegOutcome::TooLarge:
                SetError(error, SxPictureError::TooLarge);
                return nullptr;
            case JpegOutcome::NotAPicture:
                SetError(error, SxPictureError::NotAPicture);
                return nullptr;
            case JpegOutcome::UseQt:
                break;
        }
    }
    return FromQImage(SxDecodeQImage(bytes, error), convert, error);
}

}  // namespace

SxImageRgbaBytes* SxLoadCameraRaw(const std::string& path, SxPictureError* error) {
    if (!SxPlatform::FileExists(path)) {
        SetError(error, SxPictureError::NotFound);
        return nullptr;
    }
    const std::optional<std::string> bytes = SxPlatform::ReadFile(path);
    if (!bytes) {
        SetError(error, SxPictureError::Unreadable);
        return nullptr;
    }
    return FromQImage(SxDecodeCameraRawQImage(*bytes, error), &SxImageRgbaBytesFromQImage, error);
}

SxImageRgbaBytes* SxQtPictureDecoder::DecodeRgba(std::string_view bytes, SxPictureError* error) const {
    return DecodePicture<SxImageRgbaBytes, SxRgbaBytes>(bytes, false, &SxImageRgbaBytesFromQImage, error);
}

SxImageAlphaByte* SxQtPictureDecoder::DecodeGrey(std::string_view bytes, SxPictureError* error) const {
    return DecodePicture<SxImageAlphaByte, SxAlphaByte>(bytes, true, &SxImageAlphaByteFromQImage, error);
}

void SxInstallQtPictureDecoder() {
    SxPrepareTiffForQt();
    static const SxQtPictureDecoder decoder;
    SxInstallPictureDecoder(&decoder);
}
