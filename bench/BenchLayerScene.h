#pragma once
// The compositor's benchmark scene: a background, eight photo-sized layers
// with mixed alpha and opacities 1 and 0.6 in turn, a stroke in progress on
// the active layer over the 300 x 300 brush rectangle, and a target.

#include <memory>

#include "BenchImages.h"
#include "Document/LayerManager.h"

constexpr int kBenchRectSize = 300;
inline const SxRect kBenchBrushRect(1000, 1000, 1000 + kBenchRectSize - 1, 1000 + kBenchRectSize - 1);

struct BenchLayerScene {
    std::unique_ptr<SxImageRgbaBytes> background = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> target = MakeBenchImage();
    LayerManager stack;
    BenchLayerScene() {
        stack.setBackgroundLayer(background.get());
        for (int i = 0; i < LayerManager::kMaxLayers; ++i) {
            auto layer = MakeBenchImage(kBenchWidth, kBenchHeight, true);
            stack.AddLayer(layer.release())->setOpacity(i % 2 ? 0.6f : 1.0f);
        }
        stack.getPaintLayer()->FillRect(kBenchBrushRect, SxMakeColorWord(200, 250, 219, 191));
    }
    // mode -1 gives the layers the modes 0..6 and 6; other values give every
    // layer that mode.
    void SetModes(int mode) {
        for (int i = 0; i < stack.LayerCount(); ++i) stack.LayerAt(i)->setMode(mode < 0 ? (i < 7 ? i : 6) : mode);
    }
    static BenchLayerScene& Get() {
        static BenchLayerScene scene;
        return scene;
    }
};
