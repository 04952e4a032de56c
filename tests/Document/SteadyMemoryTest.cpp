// Repeated actions on an open document take no fresh photo-sized memory: after
// a first run of an action (which may take the buffers it keeps), running it
// again makes no pixel allocation of the photo's size. Renders, composites of
// a stack of layers in every blend mode, strokes, undo and redo.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Document/Document.h"
#include "support/CountedAllocations.h"

namespace {

constexpr int kWidth = 96, kHeight = 64;
// A grey image of the photo's size is the smallest photo-sized buffer.
constexpr size_t kPhotoSized = size_t(kWidth) * kHeight;

std::unique_ptr<SxImageRgbaBytes> Photo() {
    auto image = std::make_unique<SxImageRgbaBytes>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image->SetPixel(SxMakeColorWord(255, uint8_t(x * 7), uint8_t(y * 11), uint8_t((x + y) * 3)), x, y);
    return image;
}

void InvertLook(SxImageRgbaBytes* preview, const SxImageRgbaBytes*, float) { preview->InvertColors(); }

void Stroke(Document& doc, double y) {
    ASSERT_TRUE(doc.BeginStroke(4, y).ok());
    ASSERT_TRUE(doc.ContinueStroke(40, y + 3).ok());
    ASSERT_TRUE(doc.ContinueStroke(90, y).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
}

// A document with eight painted layers, one in each blend mode (and one
// hidden), and a full undo history.
class SteadyMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.openPhoto(Photo()).ok());
        ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
        LayerManager& stack = doc.layerManager();
        for (int i = 1; i < 8; ++i) stack.addLayerButton();
        ASSERT_EQ(stack.LayerCount(), 8);
        for (int i = 0; i < 8; ++i) {
            stack.SetLayerMode(i, i % 7);
            stack.SetLayerOpacity(i, 0.3f + 0.1f * float(i));
            stack.selectLayer(stack.LayerAt(i));
            Stroke(doc, 6.0 + 7.0 * i);
        }
        stack.SetLayerVisible(5, false);
        for (int i = 0; i < UndoHistory::kMaxStates; ++i) Stroke(doc, 20.0 + i);
    }

    // Runs the action once to warm up, then counts photo-sized allocations over `repeats` more runs.
    int64_t CountAfterWarmUp(const std::function<void()>& action, int repeats = 3) {
        action();
        action();
        CountedPixelAllocations counted(kPhotoSized);
        for (int i = 0; i < repeats; ++i) action();
        return counted.count();
    }

    Document doc;
};

TEST_F(SteadyMemory, RendersOfALook) {
    {
        // The count sees the buffers of a first render of a photo.
        Document fresh;
        ASSERT_TRUE(fresh.openPhoto(Photo()).ok());
        CountedPixelAllocations counted(kPhotoSized);
        ASSERT_TRUE(fresh.RenderEffect(InvertLook).ok());
        EXPECT_GE(counted.count(), 2) << "the picture and the composite";
    }
    EXPECT_EQ(CountAfterWarmUp([&] { ASSERT_TRUE(doc.RenderEffect(InvertLook).ok()); }), 0);
}

TEST_F(SteadyMemory, CompositesOfTheWholePictureAndOfARectangle) {
    EXPECT_EQ(CountAfterWarmUp([&] { ASSERT_TRUE(doc.dirtyAllLayers().ok()); }), 0);
    EXPECT_EQ(CountAfterWarmUp([&] { ASSERT_TRUE(doc.compositePaint(SxRect(10, 5, 50, 40)).ok()); }), 0);
}

TEST_F(SteadyMemory, Strokes) {
    EXPECT_EQ(CountAfterWarmUp([&] { Stroke(doc, 30); }), 0);
}

TEST_F(SteadyMemory, UndoAndRedo) {
    EXPECT_EQ(CountAfterWarmUp([&] {
                  ASSERT_TRUE(doc.undo().ok());
                  ASSERT_TRUE(doc.dirtyAllLayers().ok());
                  ASSERT_TRUE(doc.redo().ok());
                  ASSERT_TRUE(doc.dirtyAllLayers().ok());
              }),
              0);
    EXPECT_EQ(CountAfterWarmUp([&] {
                  for (int i = 1; i < UndoHistory::kMaxStates; ++i) ASSERT_TRUE(doc.undo().ok());
                  ASSERT_TRUE(doc.dirtyAllLayers().ok());
                  for (int i = 1; i < UndoHistory::kMaxStates; ++i) ASSERT_TRUE(doc.redo().ok());
                  ASSERT_TRUE(doc.dirtyAllLayers().ok());
              }),
              0);
}

}  // namespace
