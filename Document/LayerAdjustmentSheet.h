#pragma once
// The hue-shift and saturation sheets without their widgets. Opening a sheet
// keeps a copy of the current layer's image; every slider value is applied to
// a fresh copy of that, so values never build on each other. Closing keeps
// what the layer shows and records one undo state; there is no cancel.
//
// Slider moves only store the value. The layer is recomputed and the picture
// recomposed in one deferred step (kDelay after the first move that found
// nothing waiting), with the latest value, so moves that come faster than a
// recomposition cost one adjustment and one recomposition.

#include <functional>
#include <memory>

#include "Document/Document.h"
#include "Foundation/Scheduler.h"

enum class LayerAdjustment {
    HueShift,    // rotates the hues: the byte hue moves by trunc(value * 1.27 * 100), wrapping
    Saturation,  // global saturation value * 100 percent
};

class LayerAdjustmentSheet {
public:
    // From a slider move to the recomposition: the single-precision 0.05 widened.
    static constexpr double kDelay = double(0.05f);

    struct Hooks {
        std::function<void()> showProgress;  // a recomposition was posted
        std::function<void()> recomposite;   // composite the whole picture again, hide the progress
        std::function<void(const DocumentError&)> report;
    };

    // The document and the scheduler outlive the sheet; a pending deferred
    // step must not outlive it either (the owner keeps it as long as the
    // scheduler runs).
    LayerAdjustmentSheet(LayerAdjustment kind, Document& document, Scheduler& scheduler, Hooks hooks);
    ~LayerAdjustmentSheet();
    LayerAdjustmentSheet(const LayerAdjustmentSheet&) = delete;
    LayerAdjustmentSheet& operator=(const LayerAdjustmentSheet&) = delete;

    LayerAdjustment kind() const { return kind_; }
    bool isOpen() const { return original_ != nullptr; }
    // The latest slider value (0 at opening).
    float value() const { return value_; }
    // A deferred recomposition is waiting.
    bool recompositionPending() const { return posted_; }
    // The kept copy of the layer while open.
    const SxImageRgbaBytes* original() const { return original_.get(); }

    // True when there is a layer image to change: a photo is open and the
    // stack has a current layer with an image.
    static bool CanAdjust(const Document& document);

    // Keeps a copy of the current layer's image; the value starts at 0 and the
    // layer is not touched. NoPhoto or NoLayer when CanAdjust says no,
    // OutOfMemory without the copy. Opening an open sheet does nothing.
    DocumentError open();
    // Stores the slider value (a value that is not finite is ignored) and
    // posts the deferred step unless one is waiting. Nothing while closed.
    void sliderChanged(float value);
    // Applies a value still waiting, drops the copy and records an undo state
    // copying the active layer. A deferred recomposition already posted still
    // runs. Nothing while closed.
    DocumentError close();

    // The adjustment of one value on an image in place.
    static void Adjust(LayerAdjustment kind, SxImageRgbaBytes* image, float value);

private:
    // The layer = the kept copy adjusted by the latest value; nothing when no
    // value is waiting. The layer's image is made private first, so undo
    // states keep theirs.
    DocumentError ApplyLatest();
    void Deferred();

    LayerAdjustment kind_;
    Document& document_;
    Scheduler& scheduler_;
    Hooks hooks_;
    std::unique_ptr<SxImageRgbaBytes> original_;
    float value_ = 0.0f;
    bool waiting_ = false;  // value_ not applied to the layer yet
    bool posted_ = false;
    // Tells a deferred step that the sheet it was posted for is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
