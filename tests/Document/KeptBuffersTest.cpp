// The document's photo-sized buffers kept for reuse: renders write into the
// picture of the render before and into the composite shown, the layer stack
// keeps its paint buffers, and a stroke's copy of a shared layer goes into a
// buffer the undo history gave back. Every result must be the bytes a
// document without kept buffers gives: after many renders, after a look that
// fails, through undo and redo over reused buffers, and when the photo's size
// changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "Document/Document.h"
#include "Document/UndoHistory.h"
#include "Foundation/Scheduler.h"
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

// ---- Memory made ready for the document's next actions ----

// The plan's buffers by length, entries of one length added up.
std::map<size_t, int> ByLength(const SxReadyPlan& plan) {
    std::map<size_t, int> counts;
    for (const SxReadyBuffers& entry : plan) counts[entry.bytes] += entry.count;
    return counts;
}

// The document says what its next actions take fresh, at its photo's size:
// the first render its picture and the picture shown; the actions after it
// a look switch's picture, working copy and two grey images, a private copy
// of the active layer, the two paint buffers and, before the first stroke, a
// chunk of undo tile memory.
TEST(KeptBuffers, TheDocumentPlansWhatItsNextActionsTake) {
    Document doc;
    EXPECT_TRUE(doc.firstRenderPlan().empty()) << "no photo";
    EXPECT_TRUE(doc.nextActionsPlan().empty());
    const int sizes[][2] = {{6000, 4000}, {2048, 2048}, {30, 20}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(w, h)).ok());
        const size_t colour = size_t(w) * size_t(h) * 4, grey = size_t(w) * size_t(h);
        EXPECT_EQ(ByLength(doc.firstRenderPlan()), (std::map<size_t, int>{{colour, 2}}));
        const std::map<size_t, int> next{{colour, 5}, {grey, 2}, {UndoTilePool::kChunkBytes, 1}};
        EXPECT_EQ(ByLength(doc.nextActionsPlan()), next);
        // The same after the first render, with more layers and another look.
        ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
        doc.layerManager().addLayerButton();
        doc.setCurrentEffect(2, std::string());
        EXPECT_EQ(ByLength(doc.nextActionsPlan()), next);
    }
    doc.resetDocument();
    EXPECT_TRUE(doc.nextActionsPlan().empty());
}

// What is ready goes when the document closes or its photo changes size; a
// photo of the same size keeps it (the photo and its new layer take one each).
TEST(KeptBuffers, WhatIsReadyGoesWhenTheDocumentClosesOrItsPhotoChangesSize) {
    const int side = 2048;  // the smallest photo whose buffers are mappings of their own
    const size_t bytes = size_t(side) * side * 4;
    enum class Then { SameSize, OtherSize, Close, Destroy };
    struct Case {
        const char* name;
        Then then;
        int ready;
    };
    const Case cases[] = {{"a photo of the same size", Then::SameSize, 1},
                          {"a photo of another size", Then::OtherSize, 0},
                          {"closed", Then::Close, 0},
                          {"destroyed", Then::Destroy, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SxDropReadyPixels();
        {
            Document doc;
            ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(side, side)).ok());
            ASSERT_EQ(SxPrepareReadyPixels(bytes, 3), 3);
            if (c.then == Then::SameSize || c.then == Then::OtherSize) {
                const int height = c.then == Then::SameSize ? side : side + 1;
                ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(side, height)).ok());
            }
            if (c.then == Then::Close) doc.resetDocument();
            if (c.then != Then::Destroy) {
                EXPECT_EQ(SxReadyPixelBuffers(bytes), c.ready);
            }
        }
        EXPECT_EQ(SxReadyPixelBytes(), 0u) << "the document went";
        SxDropReadyPixels();
    }
}

// The store's work on the document's plans ends with the document, whether
// its photo is open or closed by then: the document waits for it (its report
// has been posted by then), and the report does nothing after.
TEST(KeptBuffers, TheStoresWorkEndsWithTheDocumentAndReportsNothingAfter) {
    const int side = 2048;
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "photo closed" : "photo open");
        SxDropReadyPixels();
        ManualScheduler scheduler;
        int reports = 0;
        {
            Document doc;
            ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(side, side)).ok());
            doc.prepareWhileIdle(&scheduler, [&reports] { ++reports; });
            if (closed) doc.resetDocument();
        }
        EXPECT_EQ(scheduler.pending(), 1u) << "the work ended with the document";
        scheduler.runAll();
        EXPECT_EQ(reports, 0) << "nobody is left to report to";
        EXPECT_EQ(SxReadyPixelBytes(), 0u);
    }
}

// Before the first render the document makes its buffers ready and maps in
// its new layer's pages; the render takes those buffers and ends the job on
// the layer, whose pixels are its own again. While idle, it makes ready what
// the next actions take.
TEST(KeptBuffers, TheFirstRenderFindsItsBuffersAndTheLayersPagesReady) {
    SxDropReadyPixels();
    const int side = 2048;
    const size_t bytes = size_t(side) * side * 4;
    Document doc;
    ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(side, side)).ok());
    const SxImageRgbaBytes* layer = doc.layerManager().LayerAt(0)->image();
    doc.prepareFirstRender();
    EXPECT_TRUE(layer->PixelsShared()) << "the job holds a share while it runs";
    doc.waitForPreparedMemory();
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 2);
    std::vector<unsigned char> resident(bytes / 4096);
    ASSERT_EQ(mincore(layer->pixels, bytes, resident.data()), 0);
    EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    EXPECT_EQ(SxReadyPixelBytes(), 0u) << "the render took them";
    EXPECT_FALSE(layer->PixelsShared());

    doc.prepareWhileIdle();
    doc.waitForPreparedMemory();
    EXPECT_FALSE(doc.preparingWhileIdle());
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 5);
    // A command that changes the layers ends a job still running first.
    doc.prepareFirstRender();
    Stroke(doc, 100, 10, 500);
    EXPECT_FALSE(layer->PixelsShared());
    doc.resetDocument();
    EXPECT_EQ(SxReadyPixelBytes(), 0u);
}

}  // namespace
