// The document's photo-sized buffers kept for reuse: renders write into the
// picture of the render before and into the composite shown, the layer stack
// keeps its paint buffers, and a stroke's copy of a shared layer goes into a
// buffer the undo history gave back. Every result must be the bytes a
// document without kept buffers gives: after many renders, after a look that
// fails, through undo and redo over reused buffers, and when the photo's size
// changes.

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "Document/Document.h"
#include "support/TestImages.h"

namespace {

std::unique_ptr<SxImageRgbaBytes> Photo(int width, int height, int seed = 0) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetPixel(SxMakeColorWord(255, uint8_t(x * 7 + seed), uint8_t(y * 11), uint8_t((x + y) * 3)), x, y);
    return image;
}

void InvertLook(SxImageRgbaBytes* preview, const SxImageRgbaBytes*, float) { preview->InvertColors(); }

// A look that reads what it is given: each pixel becomes its neighbour's, so
// stale pixels in a reused buffer would show.
void ShiftLook(SxImageRgbaBytes* preview, const SxImageRgbaBytes*, float) {
    for (int y = 0; y < preview->height; ++y)
        for (int x = preview->width - 1; x > 0; --x) preview->SetPixel(preview->GetPixel(x - 1, y), x, y);
}

// A stroke across the photo at height y.
void Stroke(Document& doc, double y, double fromX, double toX) {
    ASSERT_TRUE(doc.BeginStroke(fromX, y).ok());
    ASSERT_TRUE(doc.ContinueStroke((fromX + toX) / 2, y + 2).ok());
    ASSERT_TRUE(doc.ContinueStroke(toX, y).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
}

TEST(KeptBuffers, RendersReuseThePicturesAndGiveTheBytesOfAFreshDocument) {
    Document doc;
    ASSERT_TRUE(doc.openPhoto(Photo(48, 36)).ok());
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    Stroke(doc, 12, 6, 40);
    const SxImageRgbaBytes* firstPreview = doc.previewImage();
    const SxImageRgbaBytes* shown = doc.paintPreviewImage();
    const SxImageRgbaBytes* paint = doc.layerManager().getPaintLayer();

    // Looks in turn; each render must see the photo, not the last picture.
    const DocumentLookRenderer looks[] = {ShiftLook, InvertLook, ShiftLook, ShiftLook};
    std::vector<const SxImageRgbaBytes*> previews;
    for (const DocumentLookRenderer& look : looks) {
        ASSERT_TRUE(doc.RenderEffect(look).ok());
        previews.push_back(doc.previewImage());

        Document fresh;
        ASSERT_TRUE(fresh.openPhoto(Photo(48, 36)).ok());
        ASSERT_TRUE(fresh.RenderEffect(InvertLook).ok());
        Stroke(fresh, 12, 6, 40);
        ASSERT_TRUE(fresh.RenderEffect(look).ok());
        EXPECT_EQ(Words(*doc.previewImage()), Words(*fresh.previewImage()));
        EXPECT_EQ(Words(*doc.paintPreviewImage()), Words(*fresh.paintPreviewImage()));
        EXPECT_EQ(doc.layerManager().backgroundLayer(), doc.previewImage());
    }
    // Two pictures take turns; the composite and the paint buffer stay.
    EXPECT_EQ(previews[1], firstPreview);
    EXPECT_EQ(previews[2], previews[0]);
    EXPECT_NE(previews[0], previews[1]);
    EXPECT_EQ(doc.paintPreviewImage(), shown);
    EXPECT_EQ(doc.layerManager().getPaintLayer(), paint);
    EXPECT_EQ(Words(*paint), std::vector<SxColorWord>(48 * 36, 0u)) << "transparent outside a stroke";
}

TEST(KeptBuffers, ALookThatFailsLeavesTheKeptPictureForTheNextRender) {
    Document doc;
    ASSERT_TRUE(doc.openPhoto(Photo(30, 20)).ok());
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    ASSERT_TRUE(doc.RenderEffect(ShiftLook).ok());  // now a picture is kept
    const std::vector<SxColorWord> shown = Words(*doc.paintPreviewImage());
    const SxImageRgbaBytes* preview = doc.previewImage();
    const DocumentError failed = doc.RenderEffect([](SxImageRgbaBytes* p, const SxImageRgbaBytes*, float) {
        p->Fill(SxMakeColorWord(255, 255, 0, 0));
        throw std::bad_alloc();
    });
    EXPECT_EQ(failed.code, DocumentErrorCode::OutOfMemory);
    EXPECT_EQ(doc.previewImage(), preview);
    EXPECT_EQ(Words(*doc.paintPreviewImage()), shown);

    // The next render starts again from the photo in the kept picture.
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    auto expected = Photo(30, 20);
    expected->InvertColors();
    EXPECT_EQ(Words(*doc.previewImage()), Words(*expected));
    EXPECT_EQ(Words(*doc.paintPreviewImage()), Words(*expected));
}

// Strokes past the history's limit hand the dropped states' buffers back for
// the next strokes' copies; every state still held must keep its bytes.
TEST(KeptBuffers, UndoAndRedoOverReusedLayerBuffersRestoreExactBytes) {
    Document doc;
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    ASSERT_TRUE(doc.setBrushSize(0.1f).ok());
    std::vector<std::vector<SxColorWord>> layerAfter;
    std::vector<std::vector<SxColorWord>> pictureAfter;
    for (int stroke = 0; stroke < 10; ++stroke) {
        Stroke(doc, 3.0 + 2.5 * stroke, 2.0 + stroke, 38.0 - stroke);
        ASSERT_TRUE(doc.dirtyAllLayers().ok());
        layerAfter.push_back(Words(*doc.layerManager().CurrentLayer()->image()));
        pictureAfter.push_back(Words(*doc.paintPreviewImage()));
    }
    ASSERT_EQ(doc.undoHistory().count(), UndoHistory::kMaxStates);
    // Back through the five earlier states, then forward again.
    for (int back = 1; back < UndoHistory::kMaxStates; ++back) {
        bool changed = false;
        ASSERT_TRUE(doc.undo(&changed).ok());
        ASSERT_TRUE(changed);
        ASSERT_TRUE(doc.dirtyAllLayers().ok());
        EXPECT_EQ(Words(*doc.layerManager().CurrentLayer()->image()), layerAfter[size_t(9 - back)]) << back;
        EXPECT_EQ(Words(*doc.paintPreviewImage()), pictureAfter[size_t(9 - back)]) << back;
    }
    for (int forward = 1; forward < UndoHistory::kMaxStates; ++forward) {
        ASSERT_TRUE(doc.redo().ok());
        ASSERT_TRUE(doc.dirtyAllLayers().ok());
        EXPECT_EQ(Words(*doc.layerManager().CurrentLayer()->image()), layerAfter[size_t(4 + forward)]) << forward;
    }
    // Undo twice and paint: the dropped redo states give their buffers back,
    // and the states before keep theirs.
    ASSERT_TRUE(doc.undo().ok());
    ASSERT_TRUE(doc.undo().ok());
    Stroke(doc, 27, 4, 36);
    Stroke(doc, 5, 4, 36);
    for (int back = 1; back <= 3; ++back) ASSERT_TRUE(doc.undo().ok());
    ASSERT_TRUE(doc.dirtyAllLayers().ok());
    EXPECT_EQ(Words(*doc.layerManager().CurrentLayer()->image()), layerAfter[6]);
    EXPECT_EQ(Words(*doc.paintPreviewImage()), pictureAfter[6]);
}

TEST(KeptBuffers, APhotoOfAnotherSizeGetsBuffersOfItsOwnSize) {
    Document doc;
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    for (int i = 0; i < 8; ++i) Stroke(doc, 5.0 + 2 * i, 4, 36);

    // Larger, then smaller, then the first size again.
    const int sizes[][2] = {{64, 48}, {24, 18}, {40, 30}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ASSERT_TRUE(doc.openPhoto(Photo(w, h, 5)).ok());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.RenderEffect(i % 2 ? ShiftLook : InvertLook).ok());
        for (const SxImageRgbaBytes* image : {doc.previewImage(), doc.paintPreviewImage(),
                                              static_cast<const SxImageRgbaBytes*>(doc.layerManager().getPaintLayer())}) {
            EXPECT_EQ(image->width, w);
            EXPECT_EQ(image->height, h);
        }
        for (int i = 0; i < 8; ++i) Stroke(doc, 3.0 + i, 2, w - 2);

        Document fresh;
        ASSERT_TRUE(fresh.openPhoto(Photo(w, h, 5)).ok());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(fresh.RenderEffect(i % 2 ? ShiftLook : InvertLook).ok());
        for (int i = 0; i < 8; ++i) Stroke(fresh, 3.0 + i, 2, w - 2);
        ASSERT_TRUE(doc.dirtyAllLayers().ok());
        ASSERT_TRUE(fresh.dirtyAllLayers().ok());
        EXPECT_EQ(Words(*doc.layerManager().CurrentLayer()->image()), Words(*fresh.layerManager().CurrentLayer()->image()));
        EXPECT_EQ(Words(*doc.paintPreviewImage()), Words(*fresh.paintPreviewImage()));
    }
}

// A render while a stroke is stamped (the layer stack's own use) starts the
// stroke buffer over, as a new buffer would.
TEST(KeptBuffers, ABackgroundSetDuringAStrokeClearsTheKeptStrokeBuffer) {
    LayerManager stack;
    SxImageRgbaBytes background(20, 10);
    stack.setBackgroundLayer(&background);
    SxImageRgbaBytes* paint = stack.getPaintLayer();
    stack.startPainting(1.0f, false);
    paint->SetPixel(0xFFFFFFFFu, 3, 4);
    SxImageRgbaBytes other(20, 10);
    stack.setBackgroundLayer(&other);
    EXPECT_EQ(stack.getPaintLayer(), paint) << "kept";
    EXPECT_EQ(Words(*stack.getPaintLayer()), std::vector<SxColorWord>(200, 0u));
    EXPECT_EQ(stack.backgroundLayer(), &other);

    SxImageRgbaBytes larger(30, 10);
    stack.setBackgroundLayer(&larger);
    EXPECT_EQ(stack.getPaintLayer()->width, 30);
    stack.setBackgroundLayer(nullptr);
    EXPECT_EQ(stack.getPaintLayer(), nullptr);
}

}  // namespace
