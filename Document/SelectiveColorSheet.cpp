/*
 * Keeps a small sharpened copy of the document's photo, and a preview made from it, while the
 * sheet is open. The sheet counts as open exactly while that copy exists, so every failing step of
 * open drops it again. open makes the copy with Fit and MakeSample. RenderSampleMask then asks the
 * document for its threshold mask of the copy and darkens a clone through that mask. The slider
 * handlers store the hue or tolerance in the document and render again. close drops both images
 * and asks the document for a mask without a sample.
 */
#include "Document/SelectiveColorSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsv.h"

namespace {

constexpr float kSharpenAmount = 0.65f;
constexpr float kSharpenRadius = 1.0f;
// The hue mask leaves out pixels less saturated than this.
constexpr int kMinSelectedSaturation = 51;

DocumentError OutOfMemory() {
    return DocumentError::Make(DocumentErrorCode::OutOfMemory, "There is not enough memory for the color selection.");
}

}  // namespace

SelectiveColorFit SelectiveColorSheet::Fit(int width, int height) {
    SelectiveColorFit fit;
    // A side of zero or less skips the division by width and returns left = top = 0, with the
    // given sizes as right and bottom.
    if (width <= 0 || height <= 0) {
        fit.right = width;
        fit.bottom = height;
        return fit;
    }
    // 64-bit products: a photo side times 640 does not fit in 32 bits for
    // every size a file can claim.
    int64_t sh = int64_t(height) * kSampleWidth / width;
    int64_t sw = kSampleWidth;
    if (sh > kSampleHeight) {
        sw = int64_t(width) * kSampleHeight / height;
        sh = kSampleHeight;
    }
    fit.left = int((kSampleWidth - sw) / 2);
    fit.top = int((kSampleHeight - sh) / 2);
    fit.right = int(sw) + fit.left;
    fit.bottom = int(sh) + fit.top;
    return fit;
}

std::unique_ptr<SxImageRgbaBytes> SelectiveColorSheet::MakeSample(const SxImageRgbaBytes& photo) {
    const SelectiveColorFit fit = Fit(photo.width, photo.height);
    auto sample = std::make_unique<SxImageRgbaBytes>(fit.sampleWidth(), fit.sampleHeight());
    sample->Fill(SxColorWord(255));  // opaque black
    // Whole sizes on both sides, as the resampler's callers pass them.
    const SxRect from(0.0f, 0.0f, float(photo.width), float(photo.height));
    const SxRect to(0.0f, 0.0f, float(fit.right - fit.left + 1), float(fit.bottom - fit.top + 1));
    sample->ResampleRect(photo, &from, &to, SxSampleMode::Box);
    SxUnsharpMask(sample.get(), sample.get(), nullptr, kSharpenAmount, kSharpenRadius);
    return sample;
}

DocumentError SelectiveColorSheet::open() {
    if (isOpen()) return DocumentError::Ok();
    const SxImageRgbaBytes* photo = document_.origPhoto();
    if (!photo) return DocumentError::Make(DocumentErrorCode::NoPhoto, "There is no photo.");
    // Failing here resets sample_, so isOpen stays false and a later open tries again.
    try {
        sample_ = MakeSample(*photo);
    } catch (const std::bad_alloc&) {
        sample_.reset();
        return OutOfMemory();
    }
    // A failed mask also resets sample_, which leaves the sheet closed.
    const DocumentError rendered = RenderSampleMask();
    if (!rendered.ok()) {
        sample_.reset();
        return rendered;
    }
    // The full-size frame goes while the sample mask is held.
    frameShown_ = false;
    return DocumentError::Ok();
}

DocumentError SelectiveColorSheet::hueSliderChanged(float sliderValue) {
    if (!isOpen()) return DocumentError::Ok();
    document_.setSelectiveColorHue(sliderValue / 100.0f);
    return RenderSampleMask();
}

DocumentError SelectiveColorSheet::thresholdSliderChanged(float sliderValue) {
    if (!isOpen()) return DocumentError::Ok();
    document_.setSelectiveColorThreadhold(sliderValue / 100.0f);
    return RenderSampleMask();
}

DocumentError SelectiveColorSheet::RenderSampleMask() {
    const DocumentError rendered = document_.renderThresholdImage(sample_.get());
    if (!rendered.ok()) return rendered;
    const SxImageAlphaByte* mask = document_.thresholdImage();
    try {
        // The preview is built in a local pointer and moved in only when compositing succeeds, so
        // a failure keeps the last preview.
        std::unique_ptr<SxImageRgbaBytes> preview(sample_->Clone());
        preview->CompositeColorWithMask(kPreviewShade, *mask);
        preview_ = std::move(preview);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    return DocumentError::Ok();
}

std::optional<int> SelectiveColorSheet::HueSliderValueAt(int x, int y) const {
    if (!sample_ || x < 0 || y < 0 || x >= sample_->width || y >= sample_->height) return std::nullopt;
    const SxRgbaBytes& p = sample_->GetRow(y)[x];
    // SxRgbToHsv overwrites the three channel values in place with hue, saturation and value.
    int hue = p.red, saturation = p.green, value = p.blue;
    SxRgbToHsv(&hue, &saturation, &value);
    if (saturation < kMinSelectedSaturation) return std::nullopt;
    // The slider's hue in degrees is trunc(position / 100 x 360): the
    // nearest position.
    return std::clamp(int(std::lround(hue / 3.6)), 0, 100);
}

DocumentError SelectiveColorSheet::close() {
    if (!isOpen()) return DocumentError::Ok();
    sample_.reset();
    preview_.reset();
    // A null sample asks the document for the mask at the photo's full size. The frame then
    // follows whether a mask exists afterwards.
    const DocumentError rendered = document_.renderThresholdImage(nullptr);
    if (!rendered.ok()) {
        // Never leave the sample-sized mask behind for painting.
        document_.selectiveColorClear();
        frameShown_ = false;
        return rendered;
    }
    frameShown_ = document_.thresholdImage() != nullptr;
    return DocumentError::Ok();
}

void SelectiveColorSheet::clear() {
    document_.selectiveColorClear();
    frameShown_ = false;
}
