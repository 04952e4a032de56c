#pragma once
// The selective-colour sheet without its widgets. Opening it makes a small
// sharpened sample of the photo (fitted into 640 x 480) and a mask of the
// sample; each slider move rebuilds that mask and the preview (the sample
// with the selected areas darkened). Closing builds the mask at the photo's
// full size, which then limits painting, and shows the red frame; clearing
// removes the mask and hides the frame.
//
// While the sheet is open the document's mask is the sample-sized one, so the
// sheet is modal for the window: nothing paints until it closes.

#include <memory>
#include <optional>

#include "Document/Document.h"

// Where the photo's sample lies inside 640 x 480, in whole pixels. The sample
// has right - left + 1 by bottom - top + 1 pixels.
struct SelectiveColorFit {
    int left = 0, top = 0, right = 0, bottom = 0;
    int sampleWidth() const { return right - left + 1; }
    int sampleHeight() const { return bottom - top + 1; }
};

class SelectiveColorSheet {
public:
    static constexpr int kSampleWidth = 640;
    static constexpr int kSampleHeight = 480;
    // The colour word composited through the mask onto the preview: alpha
    // 242, black.
    static constexpr SxColorWord kPreviewShade = 242;

    explicit SelectiveColorSheet(Document& document) : document_(document) {}
    SelectiveColorSheet(const SelectiveColorSheet&) = delete;
    SelectiveColorSheet& operator=(const SelectiveColorSheet&) = delete;

    // Integer fit of a width x height photo into 640 x 480, keeping its shape.
    static SelectiveColorFit Fit(int width, int height);
    // The sharpened sample of the photo: Fit's size, box-averaged from the
    // photo, then unsharp-masked (amount 0.65, radius 1). Throws
    // std::bad_alloc.
    static std::unique_ptr<SxImageRgbaBytes> MakeSample(const SxImageRgbaBytes& photo);

    bool isOpen() const { return sample_ != nullptr; }
    // The red frame: shown while a full-size mask limits painting.
    bool frameShown() const { return frameShown_; }
    const SxImageRgbaBytes* sample() const { return sample_.get(); }
    // The sample with the selected areas darkened (null while closed).
    const SxImageRgbaBytes* preview() const { return preview_.get(); }

    // Builds the sample, its mask and the preview. NoPhoto without a photo,
    // OutOfMemory (and still closed) without the memory. Opening an open
    // sheet does nothing.
    DocumentError open();
    // The sliders (0..100): the hue and the tolerance as fractions, then the
    // sample's mask and the preview again. Nothing while closed.
    DocumentError hueSliderChanged(float sliderValue);
    DocumentError thresholdSliderChanged(float sliderValue);
    // The hue slider position (0..100) that selects the hue of the sample
    // pixel (x, y); none while closed, outside the sample, or for a pixel too
    // grey to be selected at any hue (saturation below 51).
    std::optional<int> HueSliderValueAt(int x, int y) const;
    // Drops the sample, builds the full-size mask and shows the frame. Without
    // the memory for the mask, painting is not limited (no mask, no frame).
    DocumentError close();
    // Removes the mask and hides the frame (the clear button; also when a
    // photo or a project opens).
    void clear();

private:
    DocumentError RenderSampleMask();

    Document& document_;
    std::unique_ptr<SxImageRgbaBytes> sample_;
    std::unique_ptr<SxImageRgbaBytes> preview_;
    bool frameShown_ = false;
};
