#include "App/DocumentDisplay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Image/Core/SxParallel.h"
#include "Platform/SxQtImage.h"

void DocumentDisplay::DropReduced() {
    if (!reduced_.isNull()) spareReduced_ = std::move(reduced_);
    reduced_ = QImage();
}

QImage DocumentDisplay::MakeCopy(const SxImageRgbaBytes& image) { return CreateCGImage(image, false); }

bool DocumentDisplay::SetImage(const SxImageRgbaBytes* image, QImage prepared) {
    DropReduced();
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) {
        display_ = QImage();
        return true;
    }
    if (prepared.width() == image->width && prepared.height() == image->height &&
        prepared.format() == QImage::Format_ARGB32) {
        display_ = std::move(prepared);
        return true;
    }
    // A picture of the same size (the next render) reuses the copy's memory.
    if (display_.width() == image->width && display_.height() == image->height &&
        CopyRectToImageRep(*image, display_, SxRect(0, 0, float(image->width - 1), float(image->height - 1)))) {
        return true;
    }
    display_ = MakeCopy(*image);
    return !display_.isNull();
}

QRect DocumentDisplay::DrawnRect() const {
    if (display_.isNull()) return QRect();
    if (!reduced_.isNull()) return reduced_.rect();
    return QRectF(0, 0, double(float(display_.width()) * zoom_), double(float(display_.height()) * zoom_))
        .toAlignedRect();
}

QRect DocumentDisplay::Refresh(const SxImageRgbaBytes* image, const SxRect& rect) {
    if (!image || !image->pixels || display_.isNull() || display_.width() != image->width ||
        display_.height() != image->height) {
        SetImage(image);
        return DrawnRect();
    }
    if (!CopyRectToImageRep(*image, display_, rect)) return QRect();
    // CopyRectToImageRep has checked that the bounds are finite.
    const int left = int(std::max(0.0f, std::trunc(rect.left)));
    const int top = int(std::max(0.0f, std::trunc(rect.top)));
    const int right = int(std::min(float(image->width - 1), std::floor(rect.right)));
    const int bottom = int(std::min(float(image->height - 1), std::floor(rect.bottom)));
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

namespace {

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

}  // namespace

void DocumentDisplay::BuildReduced() {
    const int w = display_.width(), h = display_.height();
    const double rw = std::ceil(double(w) * zoom_), rh = std::ceil(double(h) * zoom_);
    if (!(rw >= 1.0 && rh >= 1.0 && rw <= w && rh <= h)) return;
    // The copy of the last image or zoom is reused at the same size (the
    // next render's picture); every pixel of it is computed again.
    if (spareReduced_.width() == int(rw) && spareReduced_.height() == int(rh)) {
        reduced_ = std::move(spareReduced_);
    } else {
        spareReduced_ = QImage();  // the old memory goes before the new is taken
        reduced_ = QImage(int(rw), int(rh), QImage::Format_ARGB32_Premultiplied);
    }
    spareReduced_ = QImage();
    if (reduced_.isNull()) return;  // drawn from the full copy instead
    BuildRanges(w, reduced_.width(), zoom_, colStart_, colEnd_);
    BuildRanges(h, reduced_.height(), zoom_, rowStart_, rowEnd_);
    ReduceRows(0, reduced_.width(), 0, reduced_.height());
    ++fullReductions_;
}

QRect DocumentDisplay::ReduceRect(int left, int top, int right, int bottom) {
    // The reduced pixels whose source range meets [left, right] x [top, bottom].
    const auto firstMeeting = [](const std::vector<int>& end, int low) {
        return int(std::upper_bound(end.begin(), end.end(), low) - end.begin());
    };
    const auto pastMeeting = [](const std::vector<int>& start, int high) {
        return int(std::upper_bound(start.begin(), start.end(), high) - start.begin());
    };
    const int x0 = firstMeeting(colEnd_, left), x1 = pastMeeting(colStart_, right);
    const int y0 = firstMeeting(rowEnd_, top), y1 = pastMeeting(rowStart_, bottom);
    ReduceRows(x0, x1, y0, y1);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void DocumentDisplay::ReduceRows(int x0, int x1, int y0, int y1) {
    if (x0 >= x1 || y0 >= y1) return;
    // Rows in bands on the image library's threads; both pictures' memory is
    // reached once here, before the bands.
    uchar* reducedBits = reduced_.bits();
    const qsizetype reducedStride = reduced_.bytesPerLine();
    const uchar* displayBits = display_.constBits();
    const qsizetype displayStride = display_.bytesPerLine();
    const int64_t sourcePixelsPerRow =
        int64_t(colEnd_[size_t(x1 - 1)] - colStart_[size_t(x0)]) * (rowEnd_[size_t(y0)] - rowStart_[size_t(y0)]);
    SxParallelRows(y0, y1, sourcePixelsPerRow, [&](int band0, int band1) {
        for (int y = band0; y < band1; ++y) {
            const int sy0 = rowStart_[size_t(y)], sy1 = rowEnd_[size_t(y)];
            QRgb* out = reinterpret_cast<QRgb*>(reducedBits + reducedStride * y);
            for (int x = x0; x < x1; ++x) {
                const int sx0 = colStart_[size_t(x)], sx1 = colEnd_[size_t(x)];
                // Sums of alpha and of alpha-weighted colour: the result is
                // premultiplied, so a transparent pixel adds no colour.
                uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
                for (int sy = sy0; sy < sy1; ++sy) {
                    const QRgb* line = reinterpret_cast<const QRgb*>(displayBits + displayStride * sy);
                    for (int sx = sx0; sx < sx1; ++sx) {
                        const QRgb v = line[sx];
                        const uint32_t a = qAlpha(v);
                        sa += a;
                        sr += uint32_t(qRed(v)) * a;
                        sg += uint32_t(qGreen(v)) * a;
                        sb += uint32_t(qBlue(v)) * a;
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

void DocumentDisplay::Draw(QPainter& painter, const QRect& exposed, QPoint origin) {
    if (display_.isNull() || !(zoom_ > 0.0f) || !std::isfinite(zoom_)) return;
    if (Reduced() && reduced_.isNull()) BuildReduced();
    if (Reduced() && !reduced_.isNull()) {
        const QRect target = QRect(origin, reduced_.size()) & exposed;
        if (!target.isEmpty()) painter.drawImage(target.topLeft(), reduced_, target.translated(-origin));
        return;
    }
    // At zoom 1 and above only the exposed area is scaled: the painter's
    // scaling walks the clipped target, not the whole picture.
    painter.save();
    painter.setClipRect(exposed);
    painter.drawImage(QRectF(origin, QSizeF(double(float(display_.width()) * zoom_),
                                            double(float(display_.height()) * zoom_))),
                      display_);
    painter.restore();
}
