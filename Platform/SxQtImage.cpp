/*
 * Moves pixels between QImage and the program's RGBA and grey byte images. The copy-in functions
 * check the size and allocate a buffer. They then convert row by row, in 64-row bands through a
 * 32-bit format when the QImage is in another one. The export functions build ARGB32 or Grayscale8
 * QImages and write their rows, partly in parallel bands. The context functions make zero-filled
 * premultiplied or grey QImages, and the NS- and CG-named variants forward to these. SxQImageRows
 * describes a QImage's rows in place.
 */
#include "Platform/SxQtImage.h"

#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"

namespace {

// Rows converted per band when a picture is not in one of the three 32-bit
// formats: converting a band at a time keeps a second full-size copy away.
constexpr int kBandRows = 64;

bool IsArgbFormat(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

bool AcceptableSize(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
    const int64_t count = SxCheckedPixelCount(image.width(), image.height());
    return count >= 0 && count <= kSxMaxImportPixelCount;
}

// One row of a 32-bit QImage into premultiplied SxRgbaBytes.
void ArgbRowToPixels(const QImage& image, int y, SxRgbaBytes* out) {
    // The image's own format decides how the row is premultiplied.
    SxArgbToPixels(image.constScanLine(y), out, size_t(image.width()), image.format());
}

// Calls rowFn(argbImage, yInImage, yInSource) for every row of `image`, in
// bands converted to a 32-bit format when it is in another one.
template <typename RowFn>
void ForEachArgbRow(const QImage& image, RowFn rowFn) {
    const int h = image.height();
    // 32-bit images are read in place, so the image row and the source row are the same.
    if (IsArgbFormat(image.format())) {
        for (int y = 0; y < h; ++y) rowFn(image, y, y);
        return;
    }
    const QImage::Format target = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    for (int y0 = 0; y0 < h; y0 += kBandRows) {
        const int n = std::min(kBandRows, h - y0);
        // Example: height 150 gives bands of 64, 64 and 22 rows, and row 20 of the third band is
        // source row 148.
        const QImage band = image.copy(0, y0, image.width(), n).convertToFormat(target);
        // A failed conversion is thrown as bad_alloc, so the callers' handlers free their partial
        // buffer and return null.
        if (band.isNull()) throw std::bad_alloc();
        for (int y = 0; y < n; ++y) rowFn(band, y, y0 + y);
    }
}

void PrintFailure(const char* message) { std::fputs(message, stderr); }

}  // namespace

void SxArgbToPixels(const void* source, SxRgbaBytes* destination, size_t count, QImage::Format format) {
    // RGB32 is read as opaque and ARGB32 as straight alpha. Any other format is taken as already
    // premultiplied, so only the three 32-bit formats belong here.
    SxArgbWordsToPixels(source, destination, count,
                        format == QImage::Format_RGB32    ? SxArgbWords::Opaque
                        : format == QImage::Format_ARGB32 ? SxArgbWords::Straight
                                                          : SxArgbWords::Premultiplied);  // already premultiplied
}

// ---- Bitmap contexts ----

QImage SxCreateArgbBitmapContext(double width, double height) {
    // NaN, infinite, negative or ≥ 2^31 sizes are refused before truncation. Fractional sizes are
    // truncated, so 10.9 × 5.2 becomes 10 × 5.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 || width >= 2147483648.0 ||
        height >= 2147483648.0) {
        PrintFailure("Memory not allocated!");
        return QImage();
    }
    const int64_t w = int64_t(width), h = int64_t(height);
    const int64_t count = SxCheckedPixelCount(w, h);
    if (count < 0 || count > kSxMaxImportPixelCount) {
        PrintFailure("Memory not allocated!");
        return QImage();
    }
    // Zero sizes pass the count check (count 0) and are reported separately; a null image's 0 × 0
    // ends here.
    if (w == 0 || h == 0) {
        PrintFailure("Context not created!");
        return QImage();
    }
    QImage context(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (context.isNull()) {
        PrintFailure("Memory not allocated!");
        return QImage();
    }
    // Zero is transparent black in premultiplied ARGB.
    context.fill(0);
    return context;
}

QImage SxCreateArgbBitmapContextForImage(const QImage& image) {
    return SxCreateArgbBitmapContext(image.width(), image.height());
}

QImage SxCreateGreyBitmapContextForImage(const QImage& image) {
    // The sizes are already ints, so only the pixel-count limit and the empty case need checking.
    const int64_t count = SxCheckedPixelCount(image.width(), image.height());
    if (count < 0 || count > kSxMaxImportPixelCount) {
        PrintFailure("Memory not allocated!");
        return QImage();
    }
    if (count == 0) {
        PrintFailure("Context not created!");
        return QImage();
    }
    QImage context(image.width(), image.height(), QImage::Format_Grayscale8);
    if (context.isNull()) {
        PrintFailure("Memory not allocated!");
        return QImage();
    }
    context.fill(0);
    return context;
}

// ---- Decoded pixels ----

SxRgbaBytes* SxCopyCGImagePixels(const QImage& image) {
    // The returned buffer comes from SxAllocPixels; the caller owns it and frees it with
    // SxFreePixels.
    if (!AcceptableSize(image)) return nullptr;
    SxRgbaBytes* pixels = nullptr;
    try {
        pixels = SxAllocPixels<SxRgbaBytes>(image.width(), image.height());
        const int w = image.width();
        ForEachArgbRow(image, [&](const QImage& rows, int y, int outY) {
            // The row offset is computed in 64 bits, so pictures larger than int-sized pixel
            // counts stay addressable.
            ArgbRowToPixels(rows, y, pixels + int64_t(outY) * w);
        });
        return pixels;
    } catch (const std::bad_alloc&) {
        SxFreePixels(pixels);
        return nullptr;
    }
}

SxRgbaBytes* SxCopyImagePixelsArgb(const QImage& image) { return SxCopyCGImagePixels(image); }

SxAlphaByte* SxCopyImagePixelsGrey(const QImage& image) {
    if (!AcceptableSize(image)) return nullptr;
    SxAlphaByte* grey = nullptr;
    try {
        const int w = image.width(), h = image.height();
        grey = SxAllocPixels<SxAlphaByte>(w, h);
        // Grey pictures skip the RGBA path, so their levels are not recomputed.
        if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
            // Grey pictures keep their levels; rows are copied without QImage's padding.
            for (int y0 = 0; y0 < h; y0 += kBandRows) {
                const int n = std::min(kBandRows, h - y0);
                // Grayscale8 is read directly at image row y0 + y. Grayscale16 is converted band
                // by band, and its rows start at 0 within each band.
                const QImage band = image.format() == QImage::Format_Grayscale8
                                        ? image
                                        : image.copy(0, y0, w, n).convertToFormat(QImage::Format_Grayscale8);
                if (band.isNull()) throw std::bad_alloc();
                const int bandY0 = image.format() == QImage::Format_Grayscale8 ? y0 : 0;
                // Copies w bytes per row, leaving out QImage's padding at the end of each
                // scanline.
                for (int y = 0; y < n; ++y) std::memcpy(grey + int64_t(y0 + y) * w, band.constScanLine(bandY0 + y), size_t(w));
            }
            return grey;
        }
        // One reusable RGBA row: each row is converted and then reduced to grey with SxGreyLevel.
        std::vector<SxRgbaBytes> row(static_cast<size_t>(w));
        ForEachArgbRow(image, [&](const QImage& rows, int y, int outY) {
            ArgbRowToPixels(rows, y, row.data());
            SxAlphaByte* out = grey + int64_t(outY) * w;
            for (int x = 0; x < w; ++x) out[x] = SxGreyLevel(row[size_t(x)]);
        });
        return grey;
    } catch (const std::bad_alloc&) {
        SxFreePixels(grey);
        return nullptr;
    }
}

SxAlphaByte* SxCopyImagePixelsGreyB(const QImage& image) { return SxCopyImagePixelsGrey(image); }

QImage SxMakeGreyImage(const QImage& image) {
    // The temporary grey image is released once CreateCGImage has copied its rows into the QImage.
    std::unique_ptr<SxImageAlphaByte> grey(SxImageAlphaByteFromQImage(image));
    if (!grey) return QImage();
    return CreateCGImage(*grey);
}

SxImageRgbaBytes* SxImageRgbaBytesFromQImage(const QImage& image) {
    SxRgbaBytes* pixels = SxCopyCGImagePixels(image);
    if (!pixels) return nullptr;
    // If the wrapper cannot be made, the pixel buffer is freed here; otherwise AdoptBuffer hands
    // its ownership to the result.
    auto* result = new (std::nothrow) SxImageRgbaBytes();
    if (!result) {
        SxFreePixels(pixels);
        return nullptr;
    }
    result->AdoptBuffer(pixels, image.width(), image.height());
    return result;
}

SxImageAlphaByte* SxImageAlphaByteFromQImage(const QImage& image) {
    SxAlphaByte* data = SxCopyImagePixelsGreyB(image);
    if (!data) return nullptr;
    auto* result = new (std::nothrow) SxImageAlphaByte();
    if (!result) {
        SxFreePixels(data);
        return nullptr;
    }
    result->AdoptBuffer(data, image.width(), image.height());
    return result;
}

// ---- Export ----

QImage CreateCGImage(const SxImageRgbaBytes& image, bool /*copy*/) {
    // The copy flag is ignored: the result always holds its own pixels.
    if (!image.pixels || image.width <= 0 || image.height <= 0) return QImage();
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    if (out.isNull()) return QImage();
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    // Each band writes only its own rows of the QImage, reversing the bytes of every 4-byte pixel.
    SxParallelRows(0, image.height, image.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) SxReverseBytes32(image.GetRow(y), bits + stride * y, size_t(image.width));
    });
    return out;
}

QImage CreateNSBitmapImageRep(const SxImageRgbaBytes& image) { return CreateCGImage(image, true); }

QImage CreateNSImage(const SxImageRgbaBytes& image) { return CreateCGImage(image, true); }

bool CopyRectToImageRep(const SxImageRgbaBytes& image, QImage& rep, const SxRect& rect) {
    // Nothing is written, and false is returned, unless rep is ARGB32 and of the image's exact
    // size.
    if (!image.pixels || rep.format() != QImage::Format_ARGB32 || rep.width() != image.width ||
        rep.height() != image.height) {
        return false;
    }
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom)) {
        return false;
    }
    // Whole pixels only: the span is measured in bytes and cut to pixels.
    const double left = std::trunc(double(rect.left));
    // Right is inclusive. Left 2 and right 5 give span 4 (pixels 2..5); right 5.3 gives
    // trunc(17.2) / 4 = 4.25, floored to 4. Left -3 and right 1 clip to pixels 0..1.
    const double span = std::trunc((double(rect.right) - double(rect.left) + 1.0) * 4.0) / 4.0;
    const double x0d = std::max(0.0, left);
    const double x1d = std::min(double(image.width), left + std::floor(span));
    const double y0d = std::max(0.0, std::trunc(double(rect.top)));
    // Bottom is inclusive and clipped to the last row, so bottom 10.7 stops at row 10; hence the +
    // 1 below.
    const double y1d = std::min(double(image.height) - 1.0, std::floor(double(rect.bottom)));
    // A rectangle that is empty or lies entirely outside the image writes nothing and still
    // returns true.
    if (x1d <= x0d || y1d < y0d) return true;
    const int x0 = int(x0d), count = int(x1d - x0d);
    // The rows in bands on the image library's threads; the picture's memory
    // is made its own here, once, before the bands write it.
    uchar* bits = rep.bits();
    const qsizetype stride = rep.bytesPerLine();
    SxParallelRows(int(y0d), int(y1d) + 1, count, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            SxReverseBytes32(image.GetRow(y) + x0, bits + stride * y + size_t(x0) * 4, size_t(count));
    });
    return true;
}

QImage CreateCGImage(const SxImageAlphaByte& image) {
    if (!image.data || image.width <= 0 || image.height <= 0) return QImage();
    QImage out(image.width, image.height, QImage::Format_Grayscale8);
    if (out.isNull()) return QImage();
    // Grayscale8 scanlines are padded to a multiple of 4 bytes, so rows are copied one by one.
    for (int y = 0; y < image.height; ++y) std::memcpy(out.scanLine(y), image.GetRow(y), size_t(image.width));
    return out;
}

QImage CreateNSBitmapImageRep(const SxImageAlphaByte& image) { return CreateCGImage(image); }

QImage CreateNSImage(const SxImageAlphaByte& image) { return CreateCGImage(image); }

SxPixelRowSource SxQImageRows(const QImage& image) {
    SxPixelRowSource rows;
    rows.first = image.constBits();
    rows.stride = size_t(image.bytesPerLine());
    rows.width = image.width();
    rows.height = image.height();
    // The source points into the image's own bits, so the image must outlive it and stay
    // unmodified. 32-bit pixels lie in memory as B, G, R, A on little-endian hosts and as A, R, G,
    // B on big-endian ones.
    rows.layout = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? SxPixelLayout::Bgra : SxPixelLayout::Argb;
    return rows;
}
