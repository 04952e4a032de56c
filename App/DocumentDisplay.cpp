#include "App/DocumentDisplay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Image/Core/SxParallel.h"
#include "Platform/SxQtImage.h"

namespace {

// The reduced size of `size` at `zoom` (below 1): ceil(size * zoom); 0 when
// that is not a size from 1 to `size`.
int ReducedSize(int size, float zoom) {
    const double reduced = std::ceil(double(size) * zoom);
    return reduced >= 1.0 && reduced <= size ? int(reduced) : 0;
}

// The source range of each reduced pixel along one axis: pixel i averages
// the source pixels [floor(i / zoom), floor((i + 1) / zoom)), at least one.
void BuildRanges(int size, int reducedSize, double zoom, std::vector<int>& start, std::vector<int>& end) {
    start.resize(size_t(reducedSize));
    end.resize(size_t(reducedSize));
    for (int i = 0; i < reducedSize; ++i) {
        const int s = std::min(size - 1, int(std::floor(i / zoom)));
        const int e = std::min(size, int(std::floor((i + 1) / zoom)));
        start[size_t(i)] = s;
        end[size_t(i)] = std::max(s + 1, e);
    }
}

void BuildRanges(const SxImageRgbaBytes& image, const QImage& reduced, float zoom, DocumentDisplay::Ranges& r) {
    BuildRanges(image.width, reduced.width(), zoom, r.colStart, r.colEnd);
    BuildRanges(image.height, reduced.height(), zoom, r.rowStart, r.rowEnd);
}

// Recomputes the reduced pixels of columns [x0, x1) and rows [y0, y1) from
// the image's own pixels: each the average of its source range, weighted by
// alpha (the image's colour bytes are taken as they are, and the result is
// premultiplied, so a transparent pixel adds no colour).
void ReduceRows(const SxImageRgbaBytes& image, QImage& reduced, const DocumentDisplay::Ranges& r, int x0, int x1,
                int y0, int y1) {
    if (x0 >= x1 || y0 >= y1) return;
    // Rows in bands on the image library's threads; the reduced picture's
    // memory is reached once here, before the bands.
    uchar* reducedBits = reduced.bits();
    const qsizetype reducedStride = reduced.bytesPerLine();
    const int64_t sourcePixelsPerRow = int64_t(r.colEnd[size_t(x1 - 1)] - r.colStart[size_t(x0)]) *
                                       (r.rowEnd[size_t(y0)] - r.rowStart[size_t(y0)]);
    SxParallelRows(y0, y1, sourcePixelsPerRow, [&](int band0, int band1) {
        for (int y = band0; y < band1; ++y) {
            const int sy0 = r.rowStart[size_t(y)], sy1 = r.rowEnd[size_t(y)];
            QRgb* out = reinterpret_cast<QRgb*>(reducedBits + reducedStride * y);
            for (int x = x0; x < x1; ++x) {
                const int sx0 = r.colStart[size_t(x)], sx1 = r.colEnd[size_t(x)];
                uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
                for (int sy = sy0; sy < sy1; ++sy) {
                    const SxRgbaBytes* line = image.GetRow(sy);
                    for (int sx = sx0; sx < sx1; ++sx) {
                        const SxRgbaBytes v = line[sx];
                        const uint32_t a = v.alpha;
                        sa += a;
                        sr += uint32_t(v.red) * a;
                        sg += uint32_t(v.green) * a;
                        sb += uint32_t(v.blue) * a;
                    }
                }
                const uint64_t n = uint64_t(sy1 - sy0) * uint64_t(sx1 - sx0);
                const uint64_t n255 = n * 255;
                out[x] = qRgba(int((sr + n255 / 2) / n255), int((sg + n255 / 2) / n255),
                               int((sb + n255 / 2) / n255), int((sa + n / 2) / n));
            }
        }
    });
}

bool HasPixels(const SxImageRgbaBytes* image) {
    return image && image->pixels && image->width > 0 && image->height > 0;
}

}  // namespace

DisplayCopy DocumentDisplay::MakeCopy(const SxImageRgbaBytes& image, float zoom) {
    if (!HasPixels(&image)) return {QImage(), zoom};
    if (!(zoom > 0.0f && zoom < 1.0f)) return {CreateCGImage(image, false), zoom};
    const int w = ReducedSize(image.width, zoom), h = ReducedSize(image.height, zoom);
    if (w == 0 || h == 0) return {QImage(), zoom};
    QImage reduced(w, h, QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull()) return {QImage(), zoom};
    Ranges ranges;
    BuildRanges(image, reduced, zoom, ranges);
    ReduceRows(image, reduced, ranges, 0, w, 0, h);
    return {std::move(reduced), zoom};
}

void DocumentDisplay::DropReduced() {
    if (!reduced_.isNull()) spareReduced_ = std::move(reduced_);
    reduced_ = QImage();
}

void DocumentDisplay::DropDisplay() {
    if (!display_.isNull()) spareDisplay_ = std::move(display_);
    display_ = QImage();
}

void DocumentDisplay::SetImage(const SxImageRgbaBytes* image, DisplayCopy prepared) {
    DropReduced();
    DropDisplay();
    preparedReduced_ = DisplayCopy();
    if (!HasPixels(image)) {
        image_ = nullptr;
        width_ = height_ = 0;
        spareDisplay_ = QImage();
        spareReduced_ = QImage();
        return;
    }
    image_ = image;
    width_ = image->width;
    height_ = image->height;
    const QImage& picture = prepared.picture;
    if (!(prepared.zoom > 0.0f && prepared.zoom < 1.0f)) {
        if (picture.width() == width_ && picture.height() == height_ && picture.format() == QImage::Format_ARGB32)
            display_ = std::move(prepared.picture);
    } else if (picture.width() == ReducedSize(width_, prepared.zoom) &&
               picture.height() == ReducedSize(height_, prepared.zoom) &&
               picture.format() == QImage::Format_ARGB32_Premultiplied) {
        preparedReduced_ = std::move(prepared);
    }
}

QRect DocumentDisplay::DrawnRect() const {
    if (!image_) return QRect();
    if (!reduced_.isNull()) return reduced_.rect();
    return QRectF(0, 0, double(float(width_) * zoom_), double(float(height_) * zoom_)).toAlignedRect();
}

QRect DocumentDisplay::Refresh(const SxImageRgbaBytes* image, const SxRect& rect) {
    if (!HasPixels(image) || !image_ || width_ != image->width || height_ != image->height) {
        SetImage(image);
        return DrawnRect();
    }
    image_ = image;
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom)) {
        return QRect();
    }
    // A copy made before this change no longer shows the image.
    preparedReduced_ = DisplayCopy();
    if (!display_.isNull() && !CopyRectToImageRep(*image, display_, rect)) return QRect();
    const int left = int(std::max(0.0f, std::trunc(rect.left)));
    const int top = int(std::max(0.0f, std::trunc(rect.top)));
    const int right = int(std::min(float(width_ - 1), std::floor(rect.right)));
    const int bottom = int(std::min(float(height_ - 1), std::floor(rect.bottom)));
    if (right < left || bottom < top) return QRect();
    if (!reduced_.isNull()) return ReduceRect(left, top, right, bottom);
    return QRectF(left * double(zoom_), top * double(zoom_), (right - left + 1) * double(zoom_),
                  (bottom - top + 1) * double(zoom_))
        .toAlignedRect();
}

void DocumentDisplay::SetZoom(float zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    DropReduced();
}

void DocumentDisplay::BuildReduced() {
    const int rw = ReducedSize(width_, zoom_), rh = ReducedSize(height_, zoom_);
    if (rw == 0 || rh == 0) return;
    if (preparedReduced_.zoom == zoom_ && preparedReduced_.picture.width() == rw &&
        preparedReduced_.picture.height() == rh) {
        reduced_ = std::move(preparedReduced_.picture);
        preparedReduced_ = DisplayCopy();
        BuildRanges(*image_, reduced_, zoom_, ranges_);
        return;
    }
    // The copy of the last image or zoom is reused at the same size (the
    // next render's picture); every pixel of it is computed again.
    if (spareReduced_.width() == rw && spareReduced_.height() == rh) {
        reduced_ = std::move(spareReduced_);
    } else {
        spareReduced_ = QImage();  // the old memory goes before the new is taken
        reduced_ = QImage(rw, rh, QImage::Format_ARGB32_Premultiplied);
    }
    spareReduced_ = QImage();
    if (reduced_.isNull()) return;
    BuildRanges(*image_, reduced_, zoom_, ranges_);
    ReduceRows(*image_, reduced_, ranges_, 0, rw, 0, rh);
    ++fullReductions_;
}

void DocumentDisplay::BuildDisplay() {
    // The full copy of the last image is reused at the same size.
    if (spareDisplay_.width() == width_ && spareDisplay_.height() == height_) {
        display_ = std::move(spareDisplay_);
        spareDisplay_ = QImage();
        if (!CopyRectToImageRep(*image_, display_, SxRect(0, 0, float(width_ - 1), float(height_ - 1))))
            display_ = QImage();
    } else {
        spareDisplay_ = QImage();
        display_ = CreateCGImage(*image_, false);
    }
    if (!display_.isNull()) ++fullCopies_;
}

QRect DocumentDisplay::ReduceRect(int left, int top, int right, int bottom) {
    // The reduced pixels whose source range meets [left, right] x [top, bottom].
    const auto firstMeeting = [](const std::vector<int>& end, int low) {
        return int(std::upper_bound(end.begin(), end.end(), low) - end.begin());
    };
    const auto pastMeeting = [](const std::vector<int>& start, int high) {
        return int(std::upper_bound(start.begin(), start.end(), high) - start.begin());
    };
    const int x0 = firstMeeting(ranges_.colEnd, left), x1 = pastMeeting(ranges_.colStart, right);
    const int y0 = firstMeeting(ranges_.rowEnd, top), y1 = pastMeeting(ranges_.rowStart, bottom);
    ReduceRows(*image_, reduced_, ranges_, x0, x1, y0, y1);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

bool DocumentDisplay::Draw(QPainter& painter, const QRect& exposed, QPoint origin) {
    if (!image_ || !(zoom_ > 0.0f) || !std::isfinite(zoom_)) return true;
    if (Reduced() && reduced_.isNull()) BuildReduced();
    if (Reduced() && !reduced_.isNull()) {
        const QRect target = QRect(origin, reduced_.size()) & exposed;
        if (!target.isEmpty()) painter.drawImage(target.topLeft(), reduced_, target.translated(-origin));
        return true;
    }
    // Drawn from the full copy (also when a reduced one could not be had).
    if (display_.isNull()) BuildDisplay();
    if (display_.isNull()) return false;
    // At zoom 1 and above only the exposed area is scaled: the painter's
    // scaling walks the clipped target, not the whole picture.
    painter.save();
    painter.setClipRect(exposed);
    painter.drawImage(QRectF(origin, QSizeF(double(float(width_) * zoom_), double(float(height_) * zoom_))),
                      display_);
    painter.restore();
    return true;
}
