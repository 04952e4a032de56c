// The sheets' work without widgets: the hue-shift and saturation sheets on a
// painted layer (exact bytes, no build-up of values, one recomposition for a
// burst of slider moves, undo after closing) and the selective-colour sheet
// (sample sizes, the sharpened sample, the sample and full-size masks, the
// preview and the frame, the hue of a sample pixel).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "Document/LayerAdjustmentSheet.h"
#include "Document/SelectiveColorSheet.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHueSaturation.h"
#include "support/CountedAllocations.h"
#include "support/TestImages.h"

namespace {

// A photo of the given size: red on the left half, mid grey on the right.
std::unique_ptr<SxImageRgbaBytes> RedAndGrey(int width, int height) {
    auto photo = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            photo->SetPixel(x < width / 2 ? SxMakeColorWord(255, 220, 30, 20) : SxMakeColorWord(255, 128, 128, 128), x,
                            y);
    return photo;
}

// A layer's paint: varied colours and alphas, a transparent band on the left.
void PaintPattern(SxImageRgbaBytes* layer) {
    for (int y = 0; y < layer->height; ++y)
        for (int x = 0; x < layer->width; ++x)
            layer->SetPixel(x < 4 ? 0u
                                  : SxMakeColorWord(uint8_t(100 + x * 5), uint8_t(x * 13), uint8_t(y * 17),
                                                    uint8_t((x * y) & 255)),
                            x, y);
}

int Mask(const SxImageAlphaByte& mask, int x, int y) { return mask.GetRow(y)[x]; }

void NoLook(SxImageRgbaBytes*, const SxImageRgbaBytes*, float) {}

struct Counts {
    int progress = 0, recomposite = 0, reports = 0;
};

class AdjustmentSheetTest : public ::testing::TestWithParam<LayerAdjustment> {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.openPhoto(RedAndGrey(24, 16)).ok());
        ASSERT_TRUE(doc.RenderEffect(NoLook).ok());
        // A painted layer whose image an undo state shares.
        PaintPattern(doc.layerManager().CurrentLayer()->WritableImage());
        ASSERT_TRUE(doc.cacheUndoData(false, false).ok());
        painted = CopyOf(*Layer());
        sheet = std::make_unique<LayerAdjustmentSheet>(GetParam(), doc, clock, Hooks());
    }

    LayerAdjustmentSheet::Hooks Hooks() {
        LayerAdjustmentSheet::Hooks hooks;
        hooks.showProgress = [this] { ++counts.progress; };
        hooks.recomposite = [this] {
            ++counts.recomposite;
            ASSERT_TRUE(doc.dirtyAllLayers().ok());
        };
        hooks.report = [this](const DocumentError&) { ++counts.reports; };
        return hooks;
    }

    const SxImageRgbaBytes* Layer() const { return doc.layerManager().CurrentLayer()->image(); }

    // The painted layer adjusted once by `value`, as the sheet's operation
    // does it (hue: the amount is value * 1.27).
    std::unique_ptr<SxImageRgbaBytes> AdjustedOnce(float value) const {
        auto expected = CopyOf(*painted);
        if (GetParam() == LayerAdjustment::HueShift)
            SxHueShiftCopy(expected.get(), expected.get(), value * 1.27f);
        else
            SxAdjustSaturation(expected.get(), expected.get(), value);
        return expected;
    }

    Document doc;
    ManualScheduler clock;
    Counts counts;
    std::unique_ptr<SxImageRgbaBytes> painted;
    std::unique_ptr<LayerAdjustmentSheet> sheet;
};

TEST_P(AdjustmentSheetTest, EveryValueStartsFromTheCopyTakenAtOpening) {
    ASSERT_TRUE(sheet->open().ok());
    ASSERT_TRUE(sheet->isOpen());
    EXPECT_EQ(FirstDifference(*sheet->original(), *painted), "");
    for (float value : {0.3f, 0.6f, 0.3f}) {
        sheet->sliderChanged(value);
        clock.advance(LayerAdjustmentSheet::kDelay);
    }
    EXPECT_EQ(FirstDifference(*Layer(), *AdjustedOnce(0.3f)), "");
    // Applied on top of each other the values would give other bytes.
    auto twice = AdjustedOnce(0.3f);
    LayerAdjustmentSheet::Adjust(GetParam(), twice.get(), 0.3f);
    EXPECT_NE(FirstDifference(*Layer(), *twice), "");
    // Transparent paint stays as it was.
    EXPECT_EQ(Layer()->GetPixel(0, 0), 0u);
    EXPECT_EQ(counts.recomposite, 3);
    EXPECT_EQ(counts.reports, 0);
}

TEST_P(AdjustmentSheetTest, FastMovesCoalesceIntoOneRecompositionOfTheLatestValue) {
    ASSERT_TRUE(sheet->open().ok());
    sheet->sliderChanged(0.1f);
    clock.advance(0.02);
    sheet->sliderChanged(-0.4f);
    sheet->sliderChanged(0.7f);
    // Nothing is computed before the deferred step.
    EXPECT_EQ(FirstDifference(*Layer(), *painted), "");
    EXPECT_EQ(counts.progress, 1);
    EXPECT_TRUE(sheet->recompositionPending());
    clock.advance(LayerAdjustmentSheet::kDelay - 0.02 - 0.001);
    EXPECT_EQ(counts.recomposite, 0);
    clock.advance(0.001);
    EXPECT_EQ(counts.recomposite, 1);
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(FirstDifference(*Layer(), *AdjustedOnce(0.7f)), "");
    // The composite shows the adjusted layer.
    EXPECT_NE(FirstDifference(*doc.paintPreviewImage(), *doc.previewImage()), "");
    // A move after the step posts a new one.
    sheet->sliderChanged(0.2f);
    EXPECT_EQ(counts.progress, 2);
    clock.runAll();
    EXPECT_EQ(counts.recomposite, 2);
    EXPECT_EQ(FirstDifference(*Layer(), *AdjustedOnce(0.2f)), "");
}

TEST_P(AdjustmentSheetTest, ClosingKeepsTheResultAndUndoRestoresTheLayerExactly) {
    const int states = doc.undoHistory().count();
    ASSERT_TRUE(sheet->open().ok());
    sheet->sliderChanged(0.5f);
    clock.runAll();
    sheet->sliderChanged(-0.8f);
    // Closed before the deferred step: the waiting value is applied at once,
    // the posted recomposition still runs.
    ASSERT_TRUE(sheet->close().ok());
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(sheet->original(), nullptr);
    const auto adjusted = AdjustedOnce(-0.8f);
    EXPECT_EQ(FirstDifference(*Layer(), *adjusted), "");
    EXPECT_EQ(doc.undoHistory().count(), states + 1);
    clock.runAll();
    EXPECT_EQ(counts.recomposite, 2);
    EXPECT_EQ(FirstDifference(*Layer(), *adjusted), "");

    bool changed = false;
    ASSERT_TRUE(doc.undo(&changed).ok());
    ASSERT_TRUE(changed);
    EXPECT_EQ(FirstDifference(*Layer(), *painted), "");
    ASSERT_TRUE(doc.redo(&changed).ok());
    EXPECT_EQ(FirstDifference(*Layer(), *adjusted), "");
    // Moves after closing change nothing.
    sheet->sliderChanged(0.9f);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_P(AdjustmentSheetTest, OpeningNeedsAPhotoAndALayer) {
    Document empty;
    LayerAdjustmentSheet noPhoto(GetParam(), empty, clock, Hooks());
    EXPECT_FALSE(LayerAdjustmentSheet::CanAdjust(empty));
    EXPECT_EQ(noPhoto.open().code, DocumentErrorCode::NoPhoto);
    EXPECT_FALSE(noPhoto.isOpen());
    noPhoto.sliderChanged(0.5f);
    EXPECT_EQ(clock.pending(), 0u);

    EXPECT_TRUE(LayerAdjustmentSheet::CanAdjust(doc));
    doc.layerManager().RemoveLayer(doc.layerManager().CurrentLayer());
    EXPECT_FALSE(LayerAdjustmentSheet::CanAdjust(doc));
    EXPECT_EQ(sheet->open().code, DocumentErrorCode::NoLayer);
    EXPECT_FALSE(sheet->isOpen());
}

TEST_P(AdjustmentSheetTest, ALayerReplacedWhileOpenIsNotWrittenFromTheOldCopy) {
    ASSERT_TRUE(sheet->open().ok());
    sheet->sliderChanged(0.4f);
    // The current layer goes away before the deferred step.
    doc.layerManager().RemoveLayer(doc.layerManager().CurrentLayer());
    clock.runAll();
    EXPECT_EQ(counts.reports, 1);
    EXPECT_EQ(counts.recomposite, 1);
    // Closing still records the state of the stack as it is.
    EXPECT_EQ(sheet->close().code, DocumentErrorCode::None);
}

TEST_P(AdjustmentSheetTest, AStepPostedForAGoneSheetDoesNothing) {
    ASSERT_TRUE(sheet->open().ok());
    sheet->sliderChanged(0.4f);
    sheet.reset();
    clock.runAll();
    EXPECT_EQ(counts.recomposite, 0);
    EXPECT_EQ(FirstDifference(*Layer(), *painted), "");
}

// Slider moves after the first write into the layer and the composite they
// already have: no fresh memory of the photo's size.
TEST_P(AdjustmentSheetTest, SliderMovesTakeNoFreshPhotoSizedMemory) {
    ASSERT_TRUE(sheet->open().ok());
    const auto move = [&](float value) {
        sheet->sliderChanged(value);
        clock.advance(LayerAdjustmentSheet::kDelay);
    };
    move(0.3f);
    move(-0.2f);
    CountedPixelAllocations counted(size_t(Layer()->width) * size_t(Layer()->height));
    for (float value : {0.5f, 0.1f, -0.7f}) move(value);
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(counts.recomposite, 5);
}

INSTANTIATE_TEST_SUITE_P(Sheets, AdjustmentSheetTest,
                         ::testing::Values(LayerAdjustment::HueShift, LayerAdjustment::Saturation),
                         [](const auto& info) {
                             return info.param == LayerAdjustment::HueShift ? "HueShift" : "Saturation";
                         });

// ---- Selective colour ----

TEST(SelectiveColorSheetTest, ThePhotoFitsInto640By480InWholePixels) {
    struct Case {
        int width, height;
        SelectiveColorFit fit;
        int sampleWidth, sampleHeight;
    } cases[] = {
        {4000, 3000, {0, 0, 640, 480}, 641, 481},
        {3000, 4000, {140, 0, 500, 480}, 361, 481},
        {640, 480, {0, 0, 640, 480}, 641, 481},
        {6000, 4000, {0, 27, 640, 453}, 641, 427},
        {100000, 1, {0, 240, 640, 240}, 641, 1},
        {1, 100000, {320, 0, 320, 480}, 1, 481},
        // Products beyond 32 bits.
        {2000000000, 1500000000, {0, 0, 640, 480}, 641, 481},
        // A side of zero keeps the photo's own size.
        {0, 5, {0, 0, 0, 5}, 1, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        const SelectiveColorFit fit = SelectiveColorSheet::Fit(k.width, k.height);
        EXPECT_EQ(fit.left, k.fit.left);
        EXPECT_EQ(fit.top, k.fit.top);
        EXPECT_EQ(fit.right, k.fit.right);
        EXPECT_EQ(fit.bottom, k.fit.bottom);
        EXPECT_EQ(fit.sampleWidth(), k.sampleWidth);
        EXPECT_EQ(fit.sampleHeight(), k.sampleHeight);
    }
}

TEST(SelectiveColorSheetTest, TheSampleIsABoxAverageSharpened) {
    // A uniform photo keeps its colour inside the sample; a step from dark
    // to light overshoots once sharpened (a box average alone stays within
    // the two colours).
    const auto flat = SelectiveColorSheet::MakeSample(*MakeFilled(800, 600, SxMakeColorWord(255, 90, 140, 200)));
    ASSERT_EQ(flat->width, 641);
    ASSERT_EQ(flat->height, 481);
    EXPECT_EQ(flat->GetPixel(320, 240), SxMakeColorWord(255, 90, 140, 200));

    auto step = std::make_unique<SxImageRgbaBytes>(1280, 960);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x) step->SetPixel(x < 640 ? SxMakeColorWord(255, 60, 60, 60) : SxMakeColorWord(255, 180, 180, 180), x, y);
    const auto sample = SelectiveColorSheet::MakeSample(*step);
    ASSERT_EQ(sample->width, 641);
    EXPECT_EQ(sample->GetPixel(100, 240), SxMakeColorWord(255, 60, 60, 60));
    EXPECT_EQ(sample->GetPixel(500, 240), SxMakeColorWord(255, 180, 180, 180));
    int darkest = 255;
    for (int x = 300; x < 340; ++x) darkest = std::min<int>(darkest, SxWordRed(sample->GetPixel(x, 240)));
    EXPECT_LT(darkest, 60);
}

class SelectiveColorTest : public ::testing::Test {
protected:
    void Open(int width, int height) {
        ASSERT_TRUE(doc.openPhoto(RedAndGrey(width, height)).ok());
        ASSERT_TRUE(sheet.open().ok());
    }
    Document doc;
    SelectiveColorSheet sheet{doc};
};

TEST_F(SelectiveColorTest, TheSampleMaskWhileOpenTheFullMaskAndTheFrameAfter) {
    Open(4000, 3000);
    ASSERT_TRUE(sheet.isOpen());
    ASSERT_TRUE(doc.thresholdImage());
    EXPECT_EQ(doc.thresholdImage()->width, 641);
    EXPECT_EQ(doc.thresholdImage()->height, 481);
    EXPECT_FALSE(sheet.frameShown());
    ASSERT_TRUE(sheet.preview());
    EXPECT_EQ(sheet.preview()->width, 641);

    // Red lies at hue 0: the slider at 0 with the widest tolerance selects
    // the red half and never the grey one.
    ASSERT_TRUE(sheet.hueSliderChanged(0.0f).ok());
    ASSERT_TRUE(sheet.thresholdSliderChanged(100.0f).ok());
    EXPECT_EQ(doc.selectiveColorHue(), 0.0f);
    EXPECT_EQ(doc.selectiveColorThreadhold(), 1.0f);
    const SxImageAlphaByte* small = doc.thresholdImage();
    EXPECT_EQ(Mask(*small, 100, 240), 255);
    EXPECT_EQ(Mask(*small, 540, 240), 0);
    // The preview darkens the selected half only.
    EXPECT_LT(SxWordRed(sheet.preview()->GetPixel(100, 240)), SxWordRed(sheet.sample()->GetPixel(100, 240)) / 4);
    EXPECT_EQ(sheet.preview()->GetPixel(540, 240), sheet.sample()->GetPixel(540, 240));

    ASSERT_TRUE(sheet.close().ok());
    EXPECT_FALSE(sheet.isOpen());
    EXPECT_EQ(sheet.sample(), nullptr);
    EXPECT_EQ(sheet.preview(), nullptr);
    EXPECT_TRUE(sheet.frameShown());
    const SxImageAlphaByte* full = doc.thresholdImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 4000);
    EXPECT_EQ(full->height, 3000);
    // Blurred by 4000 / 1024 * 5 (about 19.5): soft across the edge at 2000,
    // whole a few radii away from it.
    EXPECT_EQ(Mask(*full, 1900, 1500), 255);
    EXPECT_EQ(Mask(*full, 2100, 1500), 0);
    EXPECT_GT(Mask(*full, 1999, 1500), 0);
    EXPECT_LT(Mask(*full, 1999, 1500), 255);
    EXPECT_GT(Mask(*full, 2010, 1500), 0);
    EXPECT_EQ(Mask(*full, 2030, 1500), 0);

    sheet.clear();
    EXPECT_EQ(doc.thresholdImage(), nullptr);
    EXPECT_FALSE(sheet.frameShown());
}

// The sliders redo the mask of the small sample only: nothing of the
// photo's size is made while they move.
TEST_F(SelectiveColorTest, SliderMovesTakeNoPhotoSizedMemory) {
    Open(2400, 1800);
    CountedPixelAllocations counted(size_t(2400) * 1800);
    for (float value : {10.0f, 40.0f, 75.0f}) {
        ASSERT_TRUE(sheet.hueSliderChanged(value).ok());
        ASSERT_TRUE(sheet.thresholdSliderChanged(100.0f - value).ok());
    }
    EXPECT_EQ(counted.count(), 0);
}

TEST_F(SelectiveColorTest, ToleranceZeroSelectsNothing) {
    Open(300, 400);
    EXPECT_EQ(doc.thresholdImage()->width, 361);
    ASSERT_TRUE(sheet.hueSliderChanged(0.0f).ok());
    ASSERT_TRUE(sheet.thresholdSliderChanged(0.0f).ok());
    ASSERT_TRUE(sheet.close().ok());
    ASSERT_TRUE(doc.thresholdImage());
    const std::vector<int> bytes = Bytes(*doc.thresholdImage());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), int(bytes.size()));
}

TEST_F(SelectiveColorTest, NothingWithoutAPhotoOrWhileClosed) {
    EXPECT_EQ(sheet.open().code, DocumentErrorCode::NoPhoto);
    EXPECT_FALSE(sheet.isOpen());
    ASSERT_TRUE(doc.openPhoto(RedAndGrey(20, 10)).ok());
    EXPECT_TRUE(sheet.hueSliderChanged(30.0f).ok());
    EXPECT_EQ(doc.selectiveColorHue(), 0.5f);
    EXPECT_TRUE(sheet.close().ok());
    EXPECT_EQ(doc.thresholdImage(), nullptr);
    EXPECT_FALSE(sheet.frameShown());
}

// The hue a click picks: the slider position nearest the pixel's hue, in
// the unscaled sample; grey pixels (never selected) pick nothing.
TEST_F(SelectiveColorTest, AClickedSamplePixelGivesTheSliderPositionOfItsHue) {
    EXPECT_EQ(sheet.HueSliderValueAt(0, 0), std::nullopt) << "closed";
    Open(400, 300);  // 641 x 481: red on the left half, grey on the right
    EXPECT_EQ(sheet.HueSliderValueAt(100, 240), 1);  // (220, 30, 20): hue 3 degrees
    EXPECT_EQ(sheet.HueSliderValueAt(600, 240), std::nullopt);
    EXPECT_EQ(sheet.HueSliderValueAt(-1, 240), std::nullopt);
    EXPECT_EQ(sheet.HueSliderValueAt(641, 240), std::nullopt);
    EXPECT_EQ(sheet.HueSliderValueAt(100, 481), std::nullopt);
}

}  // namespace
