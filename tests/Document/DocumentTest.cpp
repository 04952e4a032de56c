// The document: opening a photo, rendering with a fixed look, compositing
// rectangles, painting strokes on worked coordinates in the three brush modes
// and through the selective-colour mask, undo and redo of exact bytes, the
// layer stack's reports, commands without a photo and running out of memory.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "Document/Document.h"
#include "Image/Operations/SxLayerBlend.h"
#include "Image/Strokes/SxDabStamp.h"
#include "support/TestImages.h"

namespace {

// Colour words are built alpha first, then red, green and blue. kRed is opaque pure red, and the
// restore test reads red 255 and green and blue 0 back from a photo filled with it.
constexpr SxColorWord kRed = SxMakeColorWord(255, 255, 0, 0);
constexpr SxColorWord kGrey = SxMakeColorWord(255, 128, 128, 128);

// A photo whose every pixel differs from its neighbours.
std::unique_ptr<SxImageRgbaBytes> Photo(int width, int height) {
    // Each channel is computed from the coordinates and cast to uint8_t, so it wraps modulo 256.
    // For example, x = 40 gives 280, stored as 24. Because the steps 7, 11 and 3 are all non-zero,
    // neighbouring pixels never share a colour, and a stroke or composite landing one pixel off
    // shows up.
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetPixel(SxMakeColorWord(255, uint8_t(x * 7), uint8_t(y * 11), uint8_t((x + y) * 3)), x, y);
    // The caller owns the new photo and hands it on to openPhoto.
    return image;
}

// The fixed look of these tests: the colours inverted.
void InvertLook(SxImageRgbaBytes* preview, const SxImageRgbaBytes*, float) { preview->InvertColors(); }

// The paint buffer a document should have stamped for a stroke: one dab per point.
std::unique_ptr<SxImageRgbaBytes> Stamped(const Document& doc, const std::vector<SxPoint>& points, int mode,
                                          const SxImageAlphaByte* mask = nullptr) {
    // Each dab is stamped against the document's own photo and brush, so the expectation follows
    // whatever diameter and colour the document chose.
    const SxImageRgbaBytes* photo = doc.origPhoto();
    // The buffer has the photo's size, like the paint layer the document stamps into.
    auto paint = std::make_unique<SxImageRgbaBytes>(photo->width, photo->height);
    // One stamp is made per listed point, duplicates included. Strokes whose first segment stamps
    // again on the click point pass that point twice.
    for (const SxPoint& p : points) {
        // Paint stamps the brush colour, restore stamps the photo's own pixels, and any other mode
        // (erase) stamps opaque white 0xFFFFFFFF as pure coverage. In every case the optional mask
        // limits where the stamp lands.
        if (mode == BrushModePaint)
            SxStampBrushColor(paint.get(), mask, &p, SxColorWordOf(doc.paintSettings().brushColor), doc.currentBrush());
        else if (mode == BrushModeRestore)
            SxStampBrushImage(paint.get(), photo, mask, &p, doc.currentBrush());
        else
            SxStampBrushColor(paint.get(), mask, &p, 0xFFFFFFFFu, doc.currentBrush());
    }
    // The caller composites this buffer itself, at 0.5 for paint and restore or by SxLayerErase at
    // 1.0, to build the layer it expects.
    return paint;
}

// The observer records every report in arrival order, so tests can check both how many reports
// came and what each one said.
struct Observer : DocumentObserver {
    // Rectangles here are inclusive on all sides: a whole 40 x 30 picture is reported as (0, 0,
    // 39, 29).
    std::vector<SxRect> changed;
    std::vector<DocumentErrorCode> failures;
    // One entry is added per call, so a test can check that the modified flag is announced once
    // per turn and not on every change.
    std::vector<bool> modified;
    void paintPreviewChanged(const SxRect& rect) override { changed.push_back(rect); }
    void documentFailed(const DocumentError& error) override { failures.push_back(error.code); }
    void documentModifiedChanged(bool now) override { modified.push_back(now); }
};

// Each test gets a new Document with the observer already attached.
class DocumentTest : public ::testing::Test {
protected:
    // The observer is attached before any photo opens, so the reports from opening and the first
    // render are already captured.
    void SetUp() override { doc.setObserver(&observer); }
    // Opens a width x height photo and renders it with the fixed look.
    void OpenAndRender(int width = 40, int height = 30) {
        // Both steps are asserted, because strokes and composites are refused with NotRendered
        // until a render has produced the preview.
        ASSERT_TRUE(doc.openPhoto(Photo(width, height)).ok());
        ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    }
    // The returned reference is to the layer's current image. Tests compare its words against
    // expectations after strokes, undo and redo.
    const SxImageRgbaBytes& LayerImage(int index = 0) const { return *doc.layerManager().LayerAt(index)->image(); }
    // The dab width is the width of the brush image scaled at 1.0. For the default brush on a 40 x
    // 30 photo it is 8.
    int DabWidth() { return doc.currentBrush()->GetScaledBrushImage(1.0f, 0.0f)->width; }
    // The rectangle reaches half the dab plus one pixel around a point. With w = 8 the half is 5,
    // so (10, 12) gives (5, 7, 15, 17).
    SxRect DabRect(double x, double y) {
        const int half = DabWidth() / 2 + 1;
        return SxRect(float(x - half), float(y - half), float(x + half), float(y + half));
    }
    Document doc;
    Observer observer;
};

// ---- Opening ----

TEST_F(DocumentTest, OpeningAPhotoStartsWithOneEmptyLayerAndAFullCopyState) {
    // A fresh document accepts a photo without any render first. Rendering is a separate step.
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    EXPECT_TRUE(doc.hasPhoto());
    EXPECT_EQ(doc.origPhoto()->width, 40);
    const LayerManager& stack = doc.layerManager();
    ASSERT_EQ(stack.LayerCount(), 1);
    EXPECT_EQ(stack.LayerAt(0)->layerName(), "Paint Layer 1");
    // The first layer starts fully transparent, every word 0.
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(40 * 30, 0u));
    EXPECT_EQ(stack.activeLayer(), 0);
    // History holds exactly one state at index 0. That is the starting point undo can return to.
    EXPECT_EQ(doc.undoHistory().count(), 1);
    EXPECT_EQ(doc.undoHistory().current(), 0);
    // The state stores the layer's image pointer rather than a copy, so later strokes change it in
    // place.
    EXPECT_EQ(doc.undoHistory().StateAt(0)[0].image.get(), &LayerImage()) << "the first state shares the layer";
    EXPECT_EQ(doc.previewImage(), nullptr) << "nothing is rendered until the first render";
    // No background is borrowed until RenderEffect creates the preview.
    EXPECT_EQ(stack.backgroundLayer(), nullptr);
}

TEST_F(DocumentTest, OpeningASecondPhotoStartsOver) {
    OpenAndRender();
    // A committed stroke, a second layer and a mask give the second open something to discard.
    ASSERT_TRUE(doc.BeginStroke(5, 5).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    // The added layer consumes the name number 2, which is why the new document's first layer is
    // number 3.
    doc.layerManager().addLayerButton();
    // The mask is built now so that the open can be seen to clear it.
    ASSERT_TRUE(doc.renderThresholdImage().ok());
    ASSERT_TRUE(doc.openPhoto(Photo(20, 10)).ok());
    ASSERT_EQ(doc.layerManager().LayerCount(), 1);
    EXPECT_EQ(doc.layerManager().LayerAt(0)->layerName(), "Paint Layer 3") << "the name number counts on";
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(20 * 10, 0u));
    EXPECT_EQ(doc.undoHistory().count(), 1);
    EXPECT_EQ(doc.thresholdImage(), nullptr) << "the mask is cleared";
    EXPECT_EQ(doc.previewImage(), nullptr);
    EXPECT_EQ(doc.paintPreviewImage(), nullptr);
    EXPECT_EQ(doc.layerManager().backgroundLayer(), nullptr) << "the old preview is no longer borrowed";
    // After the reopen there is no preview yet, so compositing reports NotRendered rather than
    // NoPhoto.
    EXPECT_EQ(doc.compositePaint(SxRect(0, 0, 5, 5)).code, DocumentErrorCode::NotRendered);
}

TEST_F(DocumentTest, APhotoWithoutPixelsIsRefused) {
    OpenAndRender();
    const SxImageRgbaBytes* photo = doc.origPhoto();
    // The three refusals are: a null pointer, a default image with no pixels, and an image of zero
    // width.
    EXPECT_EQ(doc.openPhoto(nullptr).code, DocumentErrorCode::BadPhoto);
    EXPECT_EQ(doc.openPhoto(std::make_unique<SxImageRgbaBytes>()).code, DocumentErrorCode::BadPhoto);
    EXPECT_EQ(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(0, 5)).code, DocumentErrorCode::BadPhoto);
    // A refused photo leaves the current photo and its rendered preview in place.
    EXPECT_EQ(doc.origPhoto(), photo) << "the open document stays";
    EXPECT_NE(doc.previewImage(), nullptr);
}

TEST_F(DocumentTest, BrushFollowsThePhotoSize) {
    // Before any photo the default relative size 0.5 gives 50. After a photo the diameter depends
    // on the photo's size.
    EXPECT_FLOAT_EQ(doc.currentBrush()->size, 50.0f) << "before any photo: trunc(size x 100)";
    struct Case {
        int width, height;
        float brushSize, diameter;
    } cases[] = {{4000, 1, 0.5f, 317.0f}, {1, 800, 0.5f, 67.0f}, {40, 30, 0.5f, 8.0f}, {40, 30, 1.0f, 11.0f},
                 {40, 30, 0.0f, 5.0f}};
    for (const Case& c : cases) {
        // The relative size is set before the open, and the open applies it to the new photo's
        // brush.
        ASSERT_TRUE(doc.setBrushSize(c.brushSize).ok());
        ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(c.width, c.height)).ok());
        EXPECT_FLOAT_EQ(doc.currentBrush()->size, c.diameter) << c.width << " x " << c.height;
        // Softness and opacity keep their defaults of 1 and 0.5 whatever the size.
        EXPECT_FLOAT_EQ(doc.currentBrush()->softness, 1.0f);
        EXPECT_FLOAT_EQ(doc.currentBrush()->opacity, 0.5f);
    }
}

TEST_F(DocumentTest, BrushSizeStepsStayWithinRange) {
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    // 0.98 plus one step passes 1 and is held at 1.0, the 11-pixel dab on this photo.
    ASSERT_TRUE(doc.setBrushSize(0.98f).ok());
    ASSERT_TRUE(doc.increaseBrushSize().ok());
    EXPECT_FLOAT_EQ(doc.paintSettings().brushSize, 1.0f);
    EXPECT_FLOAT_EQ(doc.currentBrush()->size, 11.0f);
    ASSERT_TRUE(doc.setBrushSize(0.02f).ok());
    // 0.02 minus one step is held at 0.
    ASSERT_TRUE(doc.decreaseBrushSize().ok());
    EXPECT_FLOAT_EQ(doc.paintSettings().brushSize, 0.0f);
    // NaN is accepted without error but leaves the stored size as it was.
    ASSERT_TRUE(doc.setBrushSize(NAN).ok());
    EXPECT_FLOAT_EQ(doc.paintSettings().brushSize, 0.0f) << "not a number changes nothing";
}

TEST_F(DocumentTest, PaintSettings) {
    EXPECT_FLOAT_EQ(doc.paintOpacity(), 0.5f);
    // This sets the paint opacity, because the mode is still paint.
    doc.setPaintOpacity(0.25f);
    EXPECT_TRUE(doc.setBrushMode(BrushModeErase));
    // Erase has its own opacity, which defaults to 1.0. The 0.25 just set belongs to paint only.
    EXPECT_FLOAT_EQ(doc.paintOpacity(), 1.0f) << "erase keeps its own opacity";
    doc.setPaintOpacity(0.75f);
    // With erase selected, setPaintOpacity writes the eraser's value and leaves the paint value of
    // 0.25 alone.
    EXPECT_FLOAT_EQ(doc.paintSettings().eraserBrushOpacity, 0.75f);
    EXPECT_FLOAT_EQ(doc.paintSettings().brushOpacity, 0.25f);
    // Modes outside 0 to 2 return false and leave the current mode unchanged.
    EXPECT_FALSE(doc.setBrushMode(3));
    EXPECT_FALSE(doc.setBrushMode(-1));
    EXPECT_EQ(doc.paintSettings().brushMode, BrushModeErase);

    EXPECT_EQ(SxColorWordOf(doc.paintSettings().brushColor), 0xBFDBFAFFu);
    // setBrushColor returns false when only the alpha differs from the stored colour.
    EXPECT_FALSE(doc.setBrushColor(SxRgbaBytes(10, 250, 219, 191))) << "alpha alone is no new colour";
    // A change in a colour channel returns true, and the whole value, alpha included, is stored as
    // given.
    EXPECT_TRUE(doc.setBrushColor(SxRgbaBytes(255, 250, 219, 190)));
    EXPECT_EQ(doc.paintSettings().brushColor, SxRgbaBytes(255, 250, 219, 190));
}

// ---- Rendering and compositing ----

TEST_F(DocumentTest, RenderGivesTheLookAFreshCopyAndCompositesTheWholePicture) {
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    // The sentinel -1 proves that the callback ran and received the scale.
    float scale = -1.0f;
    const SxImageRgbaBytes* lent = nullptr;
    // The look receives the preview to change and the photo to read. The preview starts as an
    // exact copy of the photo.
    ASSERT_TRUE(doc.RenderEffect([&](SxImageRgbaBytes* preview, const SxImageRgbaBytes* photo, float docScale) {
                       EXPECT_EQ(Words(*preview), Words(*photo)) << "a fresh copy of the photo";
                       lent = photo;
                       scale = docScale;
                       InvertLook(preview, photo, docScale);
                   }).ok());
    EXPECT_EQ(lent, doc.origPhoto());
    // The scale is the longer side over 2024, so 40 gives 40 / 2024.
    EXPECT_FLOAT_EQ(scale, 40.0f / 2024.0f);
    auto expected = CopyOf(*doc.origPhoto());
    expected->InvertColors();
    EXPECT_EQ(Words(*doc.previewImage()), Words(*expected));
    EXPECT_EQ(Words(*doc.origPhoto()), Words(*Photo(40, 30))) << "the photo itself is untouched";
    // The layer stack's background is the preview image itself, borrowed rather than copied.
    EXPECT_EQ(doc.layerManager().backgroundLayer(), doc.previewImage());
    ASSERT_NE(doc.paintPreviewImage(), nullptr);
    // A transparent layer over the preview leaves the composite equal to the preview.
    EXPECT_EQ(Words(*doc.paintPreviewImage()), Words(*expected)) << "an empty layer changes nothing";
    // One full-picture report follows the render.
    EXPECT_EQ(observer.changed, std::vector<SxRect>(1, SxRect(0, 0, 39, 29)));
}

TEST_F(DocumentTest, HiResCompositeIsTheWholeFinishedPicture) {
    // Without a photo the hi-res render returns null.
    EXPECT_EQ(doc.RenderHiResEffect(), nullptr) << "no photo";
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    // With a photo but no render yet it also returns null.
    EXPECT_EQ(doc.RenderHiResEffect(), nullptr) << "not rendered yet";
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    // A layer painted red at half opacity over the rendered photo: the
    // finished picture holds it everywhere, without the observer being told.
    doc.layerManager().LayerAt(0)->WritableImage()->Fill(SxMakeColorWord(255, 255, 0, 0));
    // Normal mode at half opacity makes the red visibly change the composite.
    doc.layerManager().LayerAt(0)->setMode(LayerModeNormal);
    doc.layerManager().LayerAt(0)->setOpacity(0.5f);
    // Reports are cleared so that the check below only sees what the hi-res render does.
    observer.changed.clear();
    const SxImageRgbaBytes* picture = doc.RenderHiResEffect();
    ASSERT_NE(picture, nullptr);
    // The finished picture is written into the document's paint-preview buffer, not into a new
    // image.
    EXPECT_EQ(picture, doc.paintPreviewImage());
    SxImageRgbaBytes expected(40, 30);
    const SxRect all{0, 0, 39, 29};
    // The expectation is composited by the stack's own Render over the inclusive full rectangle.
    doc.layerManager().Render(&expected, &all);
    // An empty string from FirstDifference means the two images match in every byte.
    EXPECT_EQ(FirstDifference(*picture, expected), "");
    EXPECT_NE(Words(*picture), Words(*doc.previewImage())) << "the layer is in it";
    EXPECT_TRUE(observer.changed.empty());
}

TEST_F(DocumentTest, DocumentScaleIsTheLongerSideOver2024) {
    // 4048 / 2024 = 2 and 1012 / 2024 = 0.5; the shorter side of 800 plays no part. A 3 x 2024
    // photo gives 1.
    for (auto [w, h, scale] : {std::tuple{4048, 1, 2.0f}, {1012, 800, 0.5f}, {3, 2024, 1.0f}}) {
        ASSERT_TRUE(doc.openPhoto(std::make_unique<SxImageRgbaBytes>(w, h)).ok());
        EXPECT_FLOAT_EQ(doc.docScale(), scale);
    }
}

// Each coordinate is clamped into 0..39 and 0..29, and NaN becomes 0.
TEST_F(DocumentTest, CompositeRectanglesAreLimitedToThePicture) {
    OpenAndRender();
    struct Case {
        SxRect asked, done;
    } cases[] = {
        {{-5, -3, 100, 2}, {0, 0, 39, 2}},
        {{3, 4, 5, 6}, {3, 4, 5, 6}},
        {{50, 40, 60, 70}, {39, 29, 39, 29}},  // outside: the nearest corner
        {{-9, -9, -2, -1}, {0, 0, 0, 0}},
        {{NAN, 2, 3, NAN}, {0, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        observer.changed.clear();
        // Composites of any rectangle succeed and are reported once with the clamped rectangle.
        ASSERT_TRUE(doc.compositePaint(c.asked).ok());
        EXPECT_EQ(observer.changed, std::vector<SxRect>(1, c.done));
    }
}

TEST_F(DocumentTest, CompositeOnlyTouchesTheRectangle) {
    OpenAndRender();
    // This snapshot is the composite before the layer is filled, for comparing the pixels outside
    // the rectangle.
    const std::vector<SxColorWord> before = Words(*doc.paintPreviewImage());
    doc.layerManager().CurrentLayer()->WritableImage()->Fill(kRed);  // unreported on purpose
    // In normal mode opaque red covers the preview completely, so every pixel inside the rectangle
    // must equal kRed.
    doc.layerManager().CurrentLayer()->setMode(LayerModeNormal);
    ASSERT_TRUE(doc.compositePaint(SxRect(2, 3, 4, 5)).ok());
    const SxImageRgbaBytes& shown = *doc.paintPreviewImage();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The rectangle (2, 3, 4, 5) is inclusive: columns 2 to 4 and rows 3 to 5, nine
            // pixels.
            const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 5;
            EXPECT_EQ(shown.GetPixel(x, y), inside ? kRed : before[size_t(y * 40 + x)]) << x << "," << y;
        }
}

// ---- Strokes ----

TEST_F(DocumentTest, StrokeOnWorkedCoordinates) {
    OpenAndRender();
    const int w = DabWidth();
    // On this 40 x 30 photo at the default relative size 0.5 the dab is 8 pixels wide, as in the
    // brush-size table.
    ASSERT_EQ(w, 8) << "the dab of an 8-pixel brush";
    const float spacing = float(w) / 5.0f;  // 1.6
    // x1 = 10 + 2.5 × 1.6 = 14.
    const double x0 = 10.0, y0 = 12.0, x1 = x0 + 2.5 * double(spacing);

    // Pressing down stamps the click's dab and composites its rectangle.
    ASSERT_TRUE(doc.BeginStroke(x0, y0).ok());
    EXPECT_TRUE(doc.isStroking());
    EXPECT_EQ(doc.paintingUpdateRect(), DabRect(x0, y0));
    EXPECT_EQ(observer.changed.back(), SxRect(5, 7, 15, 17)) << "the dab's rectangle is composited";

    // Closer than a fifth of the dab: nothing.
    observer.changed.clear();
    // The point (11, 13) is about 1.41 from the click, below the 1.6 spacing, so nothing is
    // stamped or reported.
    ASSERT_TRUE(doc.ContinueStroke(x0 + 1.0, y0 + 1.0).ok());
    EXPECT_TRUE(observer.changed.empty());
    EXPECT_EQ(doc.paintingUpdateRect(), DabRect(x0, y0));

    // 2.5 spacings from the click: dabs on the click point and one spacing on.
    ASSERT_TRUE(doc.ContinueStroke(x1, y0).ok());
    // The reported rectangle also covers the newest point's dab area, even though no dab lands
    // there.
    SxRect segment = DabRect(x1, y0);
    segment.Union(DabRect(x0, y0));
    segment.Union(DabRect(x0 + spacing, y0));
    EXPECT_EQ(observer.changed, std::vector<SxRect>(1, segment));
    // Dabs go into the paint buffer. The layer itself stays empty until EndStroke commits them.
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(40 * 30, 0u)) << "the layer changes only on release";

    // This records the composite shown during the stroke, to compare after the commit.
    const std::vector<SxColorWord> live = Words(*doc.paintPreviewImage());
    ASSERT_TRUE(doc.EndStroke().ok());
    EXPECT_FALSE(doc.isStroking());
    // The stroke's rectangle is (5, 7, 19, 17): the click's (5, 7, 15, 17) joined with the
    // segment's rectangle, which reaches x = 19 around x1 = 14.
    SxRect all = DabRect(x0, y0);
    all.Union(segment);
    EXPECT_EQ(doc.paintingUpdateRect(), all);

    // The click point appears twice because pressing and the first segment both stamp there.
    auto paint = Stamped(doc, {SxPoint(float(x0), float(y0)), SxPoint(float(x0), float(y0)),
                          SxPoint(float(x0 + spacing), float(y0))},
                         BrushModePaint);
    SxImageRgbaBytes expected(40, 30);
    // The paint buffer is committed at the brush opacity of 0.5, and only inside the stroke's
    // rectangle.
    expected.CompositeOverRectWithOpacity(*paint, &all, 0.5f);
    EXPECT_EQ(FirstDifference(LayerImage(), expected), "");
    // The stroke adds one state to the single one made by opening.
    EXPECT_EQ(doc.undoHistory().count(), 2);
    EXPECT_EQ(doc.undoHistory().StateAt(1)[0].image.get(), &LayerImage()) << "the states share the layer";
    EXPECT_EQ(doc.undoHistory().StateAt(0)[0].image.get(), &LayerImage()) << "committed in place";
    EXPECT_EQ(doc.undoHistory().ChangeAt(1).image(), &LayerImage()) << "the stroke's tiles";
    // For the rectangle (5, 7, 19, 17) the change holds 15 × 11 pixels × 4 bytes = 660 bytes.
    EXPECT_EQ(doc.undoHistory().ChangeAt(1).byteCount(), int64_t(all.right - all.left + 1) * (all.bottom - all.top + 1) * 4)
        << "its rectangle, in one tile";

    // A full recomposite rebuilds the picture from the committed layer, so its match with the live
    // view shows the commit changed nothing visible.
    ASSERT_TRUE(doc.dirtyAllLayers().ok());
    EXPECT_EQ(Words(*doc.paintPreviewImage()), live) << "the committed stroke looks as it did while painting";
}

TEST_F(DocumentTest, ShortMovesKeepTheLastPointThatProducedDabs) {
    OpenAndRender();
    ASSERT_EQ(DabWidth(), 8);  // spacing 1.6
    ASSERT_TRUE(doc.BeginStroke(10, 12).ok());
    observer.changed.clear();
    // This move is 0.5 from the click and too short to stamp.
    ASSERT_TRUE(doc.ContinueStroke(10.5, 12).ok());
    ASSERT_TRUE(doc.ContinueStroke(11.0, 12).ok());  // 1.0 from the click, 0.5 from the last move
    EXPECT_TRUE(observer.changed.empty());
    // 1.7 from the click (but only 0.7 from the last move): one dab, on the click point.
    ASSERT_TRUE(doc.ContinueStroke(11.7, 12).ok());
    ASSERT_EQ(observer.changed.size(), 1u);
    // The single dab lands on the click point, but the report also covers the newest point at
    // 11.7.
    SxRect segment = DabRect(11.7, 12);
    segment.Union(DabRect(10, 12));
    EXPECT_EQ(observer.changed[0], segment);
    // And the next segment measures from 11.7.
    ASSERT_TRUE(doc.ContinueStroke(12.9, 12).ok());
    // 12.9 − 11.7 = 1.2 is under the spacing, so no further report arrives.
    EXPECT_EQ(observer.changed.size(), 1u);
    // The click is stamped once on press and once as the segment's only dab.
    auto paint = Stamped(doc, {SxPoint(10, 12), SxPoint(10, 12)}, BrushModePaint);
    // The paint buffer is compared mid-stroke, before anything reaches the layer.
    EXPECT_EQ(FirstDifference(*doc.layerManager().getPaintLayer(), *paint), "");
    ASSERT_TRUE(doc.EndStroke().ok());
}

TEST_F(DocumentTest, ALongDragStampsEveryFifthOfTheDabInSinglePrecision) {
    OpenAndRender();
    ASSERT_EQ(DabWidth(), 8);
    const float spacing = 8.0f / 5.0f;  // 1.60000002f: a hair above 1.6
    ASSERT_TRUE(doc.BeginStroke(5, 5).ok());
    observer.changed.clear();
    // 16 pixels along the (3, 4) direction: 16 / 1.6f is just below 10, so 9 dabs.
    const double px = 5 + 9.6, py = 5 + 12.8;
    ASSERT_TRUE(doc.ContinueStroke(px, py).ok());
    std::vector<SxPoint> points{SxPoint(5, 5)};  // the click's dab
    SxRect segment = DabRect(px, py);
    const double d = std::sqrt(9.6 * 9.6 + 12.8 * 12.8), ux = 9.6 / d, uy = 12.8 / d;
    for (int i = 0; i < 9; ++i) {
        // Dab i lies i spacings from the click along the move, for i = 0 to 8. The newest point at
        // distance 16 gets none.
        const double qx = 5 + ux * spacing * i, qy = 5 + uy * spacing * i;
        points.push_back(SxPoint(float(qx), float(qy)));
        segment.Union(DabRect(qx, qy));
    }
    ASSERT_EQ(observer.changed.size(), 1u);
    EXPECT_EQ(observer.changed[0], segment);
    auto paint = Stamped(doc, points, BrushModePaint);
    EXPECT_EQ(FirstDifference(*doc.layerManager().getPaintLayer(), *paint), "")
        << "nine dabs from the click on, none at the newest point";
    ASSERT_TRUE(doc.EndStroke().ok());
}

TEST_F(DocumentTest, ANewStrokeFinishesTheOneInProgress) {
    OpenAndRender();
    ASSERT_TRUE(doc.BeginStroke(5, 5).ok());
    // A second press while stroking commits the first stroke before starting the new one.
    ASSERT_TRUE(doc.BeginStroke(30, 20).ok());
    EXPECT_EQ(doc.undoHistory().count(), 2) << "the first stroke was committed with its state";
    // The first stroke's dab is already on the layer without any EndStroke.
    EXPECT_NE(LayerImage().GetPixel(5, 5), 0u);
    ASSERT_TRUE(doc.EndStroke().ok());
    // Opening, the first stroke and the second stroke make three states.
    EXPECT_EQ(doc.undoHistory().count(), 3);
    EXPECT_NE(LayerImage().GetPixel(30, 20), 0u);
    EXPECT_EQ(Words(*doc.layerManager().getPaintLayer()), std::vector<SxColorWord>(40 * 30, 0u))
        << "nothing is left in the paint buffer";
}

TEST_F(DocumentTest, PointsThatAreNotFiniteAreIgnored) {
    OpenAndRender();
    // A press at a non-finite point returns ok but starts no stroke.
    ASSERT_TRUE(doc.BeginStroke(NAN, 5).ok());
    EXPECT_FALSE(doc.isStroking());
    ASSERT_TRUE(doc.BeginStroke(5, 5).ok());
    observer.changed.clear();
    // Non-finite moves are dropped without stamping or reporting, and the stroke stays open for
    // EndStroke.
    ASSERT_TRUE(doc.ContinueStroke(INFINITY, 5).ok());
    ASSERT_TRUE(doc.ContinueStroke(5, NAN).ok());
    EXPECT_TRUE(observer.changed.empty());
    ASSERT_TRUE(doc.EndStroke().ok());
}

TEST_F(DocumentTest, UndoAndRedoRestoreExactBytes) {
    OpenAndRender();
    // The picture before any stroke, to compare with after undo.
    const std::vector<SxColorWord> rendered = Words(*doc.paintPreviewImage());
    ASSERT_TRUE(doc.BeginStroke(20, 15).ok());
    ASSERT_TRUE(doc.ContinueStroke(30, 20).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    // The picture is recomposited in full before each comparison, so the buffer reflects the
    // layers after each history step.
    ASSERT_TRUE(doc.dirtyAllLayers().ok());
    const std::vector<SxColorWord> painted = Words(*doc.paintPreviewImage());
    const std::vector<SxColorWord> layer = Words(LayerImage());
    ASSERT_NE(painted, rendered);

    bool changed = false;
    // The changed flag tells whether undo actually moved to another state.
    ASSERT_TRUE(doc.undo(&changed).ok());
    EXPECT_TRUE(changed);
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(40 * 30, 0u));
    ASSERT_TRUE(doc.dirtyAllLayers().ok());
    EXPECT_EQ(Words(*doc.paintPreviewImage()), rendered);
    // At the oldest state undo still succeeds but reports no change.
    ASSERT_TRUE(doc.undo(&changed).ok());
    EXPECT_FALSE(changed) << "the oldest state";

    ASSERT_TRUE(doc.redo(&changed).ok());
    EXPECT_TRUE(changed);
    EXPECT_EQ(Words(LayerImage()), layer);
    ASSERT_TRUE(doc.dirtyAllLayers().ok());
    EXPECT_EQ(Words(*doc.paintPreviewImage()), painted);
    // With nothing left to redo, the call succeeds with changed false.
    ASSERT_TRUE(doc.redo(&changed).ok());
    EXPECT_FALSE(changed);
}

TEST_F(DocumentTest, UndoAfterALayerChangeBetweenTwoStrokes) {
    OpenAndRender();
    ASSERT_TRUE(doc.BeginStroke(8, 8).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    const std::vector<SxColorWord> afterFirst = Words(LayerImage());
    // The opacity change goes through the layer stack, which reports it to the document, and it
    // becomes the third state.
    doc.layerManager().SetLayerOpacity(0, 0.5f);  // as the Layers panel does: reported to the document
    EXPECT_EQ(doc.undoHistory().count(), 3);
    ASSERT_TRUE(doc.BeginStroke(30, 20).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    EXPECT_EQ(doc.undoHistory().count(), 4);

    // Undoing the second stroke restores the layer's bytes but keeps the 0.5 opacity from the
    // state before it.
    ASSERT_TRUE(doc.undo().ok());
    EXPECT_EQ(Words(LayerImage()), afterFirst) << "the second stroke is gone from the shared image";
    EXPECT_FLOAT_EQ(doc.layerManager().LayerAt(0)->opacity(), 0.5f);
    // Undoing the opacity change restores 1.0 and leaves the bytes of the first stroke.
    ASSERT_TRUE(doc.undo().ok());
    EXPECT_EQ(Words(LayerImage()), afterFirst);
    EXPECT_FLOAT_EQ(doc.layerManager().LayerAt(0)->opacity(), 1.0f);
}

TEST_F(DocumentTest, TheThreeBrushModes) {
    for (int mode : {BrushModePaint, BrushModeRestore, BrushModeErase}) {
        SCOPED_TRACE(mode);
        // Each mode gets its own document, so earlier strokes do not change what the next mode
        // starts from.
        Document fresh;
        ASSERT_TRUE(fresh.openPhoto(Photo(40, 30)).ok());
        ASSERT_TRUE(fresh.RenderEffect(InvertLook).ok());
        ASSERT_TRUE(fresh.setBrushMode(mode));
        SxImageRgbaBytes expected(40, 30);
        // Erasing needs something on the layer, so both the layer and the expectation start red.
        if (mode == BrushModeErase) {
            fresh.layerManager().CurrentLayer()->WritableImage()->Fill(kRed);
            expected.Fill(kRed);
        }
        ASSERT_TRUE(fresh.BeginStroke(12, 9).ok());
        ASSERT_TRUE(fresh.EndStroke().ok());

        // A press alone stamps a single dab at the click.
        auto paint = Stamped(fresh, {SxPoint(12, 9)}, mode);
        const SxRect r = fresh.paintingUpdateRect();
        // Erase is expected at its own opacity of 1.0, while paint and restore use the brush
        // opacity of 0.5.
        if (mode == BrushModeErase)
            SxLayerErase(&expected, paint.get(), &r, 1.0f);
        else
            expected.CompositeOverRectWithOpacity(*paint, &r, 0.5f);
        EXPECT_EQ(FirstDifference(*fresh.layerManager().LayerAt(0)->image(), expected), "");
        EXPECT_NE(Words(*fresh.layerManager().LayerAt(0)->image()),
                  Words(*MakeFilled(40, 30, mode == BrushModeErase ? kRed : 0u)))
            << "the stroke left a mark";
    }
}

TEST_F(DocumentTest, SelectiveColourMaskLimitsTheDabs) {
    // Left half saturated red, right half grey: hue 0 selects the left half only.
    auto photo = MakeFilled(40, 30, kGrey);
    // The rectangle is inclusive: columns 0 to 19 are red and columns 20 to 39 grey.
    photo->FillRect(SxRect(0, 0, 19, 29), kRed);
    ASSERT_TRUE(doc.openPhoto(std::move(photo)).ok());
    // A null look is accepted and renders the photo unchanged as the preview.
    ASSERT_TRUE(doc.RenderEffect(nullptr).ok());
    // A relative size of 1 gives an 11-pixel dab, wide enough to cross the edge from x = 20.
    ASSERT_TRUE(doc.setBrushSize(1.0f).ok());
    doc.setSelectiveColorHue(0.0f);
    doc.setSelectiveColorThreadhold(0.5f);
    ASSERT_TRUE(doc.renderThresholdImage().ok());
    const SxImageAlphaByte* mask = doc.thresholdImage();
    ASSERT_NE(mask, nullptr);
    // The mask is 255 on the last red column, 19, and 0 on the first grey one, 20.
    EXPECT_EQ(mask->GetRow(10)[19], 255);
    EXPECT_EQ(mask->GetRow(10)[20], 0);

    // The click sits just right of the edge, so only the dab's left part falls on selected pixels.
    ASSERT_TRUE(doc.BeginStroke(20, 15).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    auto paint = Stamped(doc, {SxPoint(20, 15)}, BrushModePaint, mask);
    SxImageRgbaBytes expected(40, 30);
    const SxRect r = doc.paintingUpdateRect();
    expected.CompositeOverRectWithOpacity(*paint, &r, 0.5f);
    EXPECT_EQ(FirstDifference(LayerImage(), expected), "");
    // Column 18 lies inside both the dab and the selected half.
    EXPECT_NE(LayerImage().GetPixel(18, 15), 0u) << "painted where the mask is set";
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x) ASSERT_EQ(LayerImage().GetPixel(x, y), 0u) << x << "," << y;

    // No tolerance: nothing is selected and no paint lands anywhere.
    doc.setSelectiveColorThreadhold(0.0f);
    ASSERT_TRUE(doc.renderThresholdImage().ok());
    const std::vector<SxColorWord> before = Words(LayerImage());
    ASSERT_TRUE(doc.BeginStroke(10, 10).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    EXPECT_EQ(Words(LayerImage()), before);

    // A mask built from a smaller sample (while the sheet shows it) takes the sample's size.
    auto sample = MakeFilled(8, 6, kRed);
    doc.setSelectiveColorThreadhold(0.5f);
    // A mask built from an explicit sample takes that sample's size, 8 × 6, giving 48 bytes.
    ASSERT_TRUE(doc.renderThresholdImage(sample.get()).ok());
    EXPECT_EQ(doc.thresholdImage()->width, 8);
    EXPECT_EQ(Bytes(*doc.thresholdImage()), std::vector<int>(48, 255));

    // With the mask cleared, strokes are no longer limited.
    doc.selectiveColorClear();
    EXPECT_EQ(doc.thresholdImage(), nullptr);
    ASSERT_TRUE(doc.BeginStroke(30, 10).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    EXPECT_NE(LayerImage().GetPixel(30, 10), 0u) << "without the mask the brush paints everywhere";
}

TEST_F(DocumentTest, RestoreModeThroughTheMaskBringsBackThePhotoOnlyWhereSelected) {
    auto photo = MakeFilled(40, 30, kGrey);
    photo->FillRect(SxRect(0, 0, 19, 29), kRed);
    ASSERT_TRUE(doc.openPhoto(std::move(photo)).ok());
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    ASSERT_TRUE(doc.setBrushSize(1.0f).ok());
    ASSERT_TRUE(doc.setBrushMode(BrushModeRestore));
    // Only the hue is set, and the threshold keeps whatever the document starts with.
    doc.setSelectiveColorHue(0.0f);
    ASSERT_TRUE(doc.renderThresholdImage().ok());
    // The press alone fills the paint buffer, which is inspected before EndStroke.
    ASSERT_TRUE(doc.BeginStroke(20, 15).ok());
    // In the paint buffer: the photo's red at the dab's coverage left of the
    // mask's edge, nothing right of it.
    const SxImageRgbaBytes& paint = *doc.layerManager().getPaintLayer();
    // Pixel (18, 15) is inside both the dab and the mask, so it carries the photo's red at the
    // dab's coverage.
    const SxRgbaBytes inside = paint.GetRow(15)[18];
    EXPECT_EQ(inside.red, 255);
    EXPECT_EQ(inside.green, 0);
    EXPECT_EQ(inside.blue, 0);
    EXPECT_GT(inside.alpha, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x) ASSERT_EQ(paint.GetPixel(x, y), 0u) << x << "," << y;
    ASSERT_TRUE(doc.EndStroke().ok());
    // The expectation is built with the document's own mask, the same one the stroke used.
    auto expectedPaint = Stamped(doc, {SxPoint(20, 15)}, BrushModeRestore, doc.thresholdImage());
    SxImageRgbaBytes expected(40, 30);
    const SxRect r = doc.paintingUpdateRect();
    expected.CompositeOverRectWithOpacity(*expectedPaint, &r, 0.5f);
    EXPECT_EQ(FirstDifference(LayerImage(), expected), "");
}

TEST_F(DocumentTest, AMaskThatDoesNotCoverTheLayerLetsNoPaintThrough) {
    OpenAndRender();
    auto sample = MakeFilled(8, 6, kRed);
    // The mask is only 8 × 6 while the layer is 40 × 30.
    ASSERT_TRUE(doc.renderThresholdImage(sample.get()).ok());
    ASSERT_EQ(doc.thresholdImage()->width, 8);
    for (int mode : {BrushModePaint, BrushModeRestore, BrushModeErase}) {
        ASSERT_TRUE(doc.setBrushMode(mode));
        // The stroke starts inside the mask's area at (4, 3) and crosses outside it. In every mode
        // the paint buffer stays empty.
        ASSERT_TRUE(doc.BeginStroke(4, 3).ok());
        ASSERT_TRUE(doc.ContinueStroke(30, 20).ok());
        EXPECT_EQ(Words(*doc.layerManager().getPaintLayer()), std::vector<SxColorWord>(40 * 30, 0u)) << mode;
        ASSERT_TRUE(doc.EndStroke().ok());
    }
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(40 * 30, 0u));
}

// ---- The layer stack's reports ----

TEST_F(DocumentTest, LayerStackChangesRecordUndoAndComposite) {
    OpenAndRender();
    observer.changed.clear();
    // A mode change through the stack records a state (two in all) and triggers one full-picture
    // composite.
    doc.layerManager().SetLayerMode(0, LayerModeNormal);
    EXPECT_EQ(doc.undoHistory().count(), 2);
    EXPECT_EQ(observer.changed, std::vector<SxRect>(1, SxRect(0, 0, 39, 29)));
    doc.layerManager().addLayerButton();
    EXPECT_EQ(doc.undoHistory().count(), 3);
    // The new state's second entry holds the added layer's image pointer, not a copy.
    EXPECT_EQ(doc.undoHistory().StateAt(2)[1].image.get(), doc.layerManager().LayerAt(1)->image())
        << "adding shares the new layer";
    doc.layerManager().removeLayerButton();
    EXPECT_EQ(doc.undoHistory().count(), 4);
    EXPECT_TRUE(observer.failures.empty());
}

TEST_F(DocumentTest, ResetPaintStartsOverWithOneEmptyLayer) {
    OpenAndRender();
    ASSERT_TRUE(doc.BeginStroke(10, 10).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    doc.layerManager().addLayerButton();
    // The number of states before the reset, since the reset must add exactly one.
    const int states = doc.undoHistory().count();
    observer.changed.clear();
    // The reset is recorded as a single new state, so it can itself be undone.
    ASSERT_TRUE(doc.resetPaint().ok());
    ASSERT_EQ(doc.layerManager().LayerCount(), 1);
    EXPECT_EQ(Words(LayerImage()), std::vector<SxColorWord>(40 * 30, 0u));
    EXPECT_EQ(doc.undoHistory().count(), states + 1);
    // With one empty layer the composite is exactly the preview.
    EXPECT_EQ(Words(*doc.paintPreviewImage()), Words(*doc.previewImage()));
    EXPECT_EQ(observer.changed, std::vector<SxRect>(1, SxRect(0, 0, 39, 29)));
}

TEST_F(DocumentTest, ResetDocumentDiscardsEverything) {
    OpenAndRender();
    ASSERT_TRUE(doc.renderThresholdImage().ok());
    // The reset drops the photo, preview, composite, background, layers, mask and history
    // together.
    doc.resetDocument();
    EXPECT_FALSE(doc.hasPhoto());
    EXPECT_EQ(doc.previewImage(), nullptr);
    EXPECT_EQ(doc.paintPreviewImage(), nullptr);
    EXPECT_EQ(doc.layerManager().backgroundLayer(), nullptr);
    EXPECT_EQ(doc.layerManager().LayerCount(), 0);
    EXPECT_EQ(doc.thresholdImage(), nullptr);
    EXPECT_EQ(doc.undoHistory().count(), 0);
}

// ---- Unsaved changes ----

// Undo and redo back to the state saved as a project document leave nothing
// unsaved; moving away from it, or a look other than the saved one, does.
// A photo never saved has no state to come back to once it changed.
TEST_F(DocumentTest, UndoAndRedoBackToTheSavedStateLeaveNothingUnsaved) {
    OpenAndRender();
    EXPECT_FALSE(doc.isModified());
    // Each stroke is a single dab at (20, 15) and adds one state.
    const auto stroke = [&] {
        ASSERT_TRUE(doc.BeginStroke(20, 15).ok());
        ASSERT_TRUE(doc.EndStroke().ok());
    };
    stroke();
    EXPECT_TRUE(doc.isModified());
    ASSERT_TRUE(doc.undo().ok());
    EXPECT_TRUE(doc.isModified()) << "the photo as opened is kept in no project document";

    // Saved while the stroke is undone.
    doc.markSaved();
    EXPECT_FALSE(doc.isModified());
    // Earlier reports are cleared, so that only the turns after saving are compared.
    observer.modified.clear();
    struct Step {
        const char* name;
        std::function<void()> act;
        bool modified;
    };
    // Each step's expected flag is checked right after it runs, in order. The effect steps show
    // the current look counts toward being modified, independently of the history.
    const Step steps[] = {
        {"redo", [&] { ASSERT_TRUE(doc.redo().ok()); }, true},
        {"undo to the saved state", [&] { ASSERT_TRUE(doc.undo().ok()); }, false},
        {"a stroke", stroke, true},
        {"its undo", [&] { ASSERT_TRUE(doc.undo().ok()); }, false},
        {"a layer change", [&] { doc.layerManager().SetLayerOpacity(0, 0.5f); }, true},
        {"its undo", [&] { ASSERT_TRUE(doc.undo().ok()); }, false},
        {"starting over", [&] { ASSERT_TRUE(doc.resetPaint().ok()); }, true},
        {"its undo", [&] { ASSERT_TRUE(doc.undo().ok()); }, false},
        {"another look", [&] { doc.setCurrentEffect(1, "look"); }, true},
        {"redo and undo keep the look", [&] {
             ASSERT_TRUE(doc.redo().ok());
             ASSERT_TRUE(doc.undo().ok());
         }, true},
        {"the saved look again", [&] { doc.setCurrentEffect(0, ""); }, false},
    };
    std::vector<bool> heard;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(doc.isModified(), step.modified);
        // Only changes of the flag are listed, which are the reports the observer should have
        // received.
        if (heard.empty() || heard.back() != step.modified) heard.push_back(step.modified);
    }
    EXPECT_EQ(observer.modified, heard) << "the observer hears each turn once";

    // Six states are kept: a saved state five changes back falls off, and
    // undoing that far no longer reaches it.
    for (int i = 0; i < UndoHistory::kMaxStates; ++i) stroke();
    // UndoTarget is negative once the oldest kept state is reached.
    while (doc.undoHistory().UndoTarget() >= 0) {
        ASSERT_TRUE(doc.undo().ok());
        EXPECT_TRUE(doc.isModified());
    }
    // A new state after undoing past the saved one: it cannot be reached again.
    stroke();
    doc.markSaved();
    stroke();
    stroke();
    ASSERT_TRUE(doc.undo().ok());
    ASSERT_TRUE(doc.undo().ok());
    EXPECT_FALSE(doc.isModified());
    ASSERT_TRUE(doc.undo().ok());
    EXPECT_TRUE(doc.isModified());
    // A stroke made from an older state discards the redo branch holding the saved state. From
    // then on, no undo or redo returns to not modified.
    stroke();
    while (doc.undoHistory().UndoTarget() >= 0) {
        ASSERT_TRUE(doc.undo().ok());
        EXPECT_TRUE(doc.isModified());
    }
    while (doc.undoHistory().RedoTarget() >= 0) {
        ASSERT_TRUE(doc.redo().ok());
        EXPECT_TRUE(doc.isModified());
    }
}

// ---- Without a photo ----

TEST_F(DocumentTest, CommandsWithoutAPhotoDoNothing) {
    // Commands that need a photo return NoPhoto.
    EXPECT_EQ(doc.RenderEffect(InvertLook).code, DocumentErrorCode::NoPhoto);
    EXPECT_EQ(doc.compositePaint(SxRect(0, 0, 1, 1)).code, DocumentErrorCode::NoPhoto);
    EXPECT_EQ(doc.dirtyAllLayers().code, DocumentErrorCode::NoPhoto);
    EXPECT_EQ(doc.resetPaint().code, DocumentErrorCode::NoPhoto);
    EXPECT_EQ(doc.BeginStroke(1, 1).code, DocumentErrorCode::NoPhoto);
    // Moving and ending without a stroke are no-ops that succeed.
    EXPECT_TRUE(doc.ContinueStroke(5, 5).ok());
    EXPECT_TRUE(doc.EndStroke().ok());
    EXPECT_EQ(doc.renderThresholdImage().code, DocumentErrorCode::NoPhoto);
    // The flag starts true so the test can see undo set it to false.
    bool changed = true;
    EXPECT_TRUE(doc.undo(&changed).ok());
    EXPECT_FALSE(changed);
    EXPECT_TRUE(doc.redo(&changed).ok());
    EXPECT_FALSE(changed);
    SxBrush* brush = doc.currentBrush();
    // The size is stored and waits for the next photo; the brush object is not replaced.
    EXPECT_TRUE(doc.setBrushSize(0.8f).ok());
    EXPECT_EQ(doc.currentBrush(), brush) << "the size waits for a photo";
    EXPECT_FLOAT_EQ(doc.paintSettings().brushSize, 0.8f);
    // Adding and removing layers does nothing without a photo, and sends no reports.
    doc.layerManager().addLayerButton();
    doc.layerManager().removeLayerButton();
    EXPECT_EQ(doc.layerManager().LayerCount(), 0);
    EXPECT_TRUE(observer.changed.empty());
    EXPECT_TRUE(observer.failures.empty());
}

TEST_F(DocumentTest, PaintingBeforeTheFirstRenderDoesNothing) {
    ASSERT_TRUE(doc.openPhoto(Photo(40, 30)).ok());
    // A photo without a render refuses strokes and resets with NotRendered.
    EXPECT_EQ(doc.BeginStroke(5, 5).code, DocumentErrorCode::NotRendered);
    EXPECT_FALSE(doc.isStroking());
    EXPECT_EQ(doc.resetPaint().code, DocumentErrorCode::NotRendered);
    // Layer changes are still recorded as a state (two in all) but produce no composite before a
    // render.
    doc.layerManager().SetLayerOpacity(0, 0.5f);  // recorded, nothing to composite yet
    EXPECT_EQ(doc.undoHistory().count(), 2);
    EXPECT_TRUE(observer.changed.empty());
    EXPECT_TRUE(observer.failures.empty());
}

// ---- Running out of memory ----

TEST_F(DocumentTest, OpeningAPhotoTooLargeForMemoryKeepsTheDocument) {
    OpenAndRender();
    ASSERT_TRUE(doc.BeginStroke(10, 10).ok());
    ASSERT_TRUE(doc.EndStroke().ok());
    const SxImageRgbaBytes* photo = doc.origPhoto();
    const std::vector<SxColorWord> layer = Words(LayerImage());
    // The name counter must also survive the failed open, so no name number is used up.
    const int counter = doc.layerManager().layerNameCounter();
    const Layer* before = doc.layerManager().LayerAt(0);
    // 46341 x 46341 pixels: no layer of that size can be had. The pixels are
    // never read, so one borrowed pixel stands for them.
    SxRgbaBytes onePixel;
    const DocumentError error = doc.openPhoto(std::make_unique<SxImageRgbaBytes>(46341, 46341, &onePixel));
    // The failure is reported with a non-empty message, and no part of the open takes effect.
    EXPECT_EQ(error.code, DocumentErrorCode::OutOfMemory);
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(doc.origPhoto(), photo);
    ASSERT_EQ(doc.layerManager().LayerCount(), 1);
    // The same layer object is still in place, not a rebuilt copy.
    EXPECT_EQ(doc.layerManager().LayerAt(0), before) << "the layers were not touched";
    EXPECT_EQ(doc.layerManager().LayerAt(0)->layerName(), "Paint Layer 1");
    EXPECT_EQ(Words(LayerImage()), layer);
    EXPECT_EQ(doc.layerManager().layerNameCounter(), counter);
    EXPECT_EQ(doc.undoHistory().count(), 2);
    EXPECT_EQ(doc.layerManager().backgroundLayer(), doc.previewImage());
    // The preview and background are still in place, so painting works after the failure.
    ASSERT_TRUE(doc.BeginStroke(20, 20).ok()) << "the document still paints";
    ASSERT_TRUE(doc.EndStroke().ok());
}

TEST_F(DocumentTest, ALookThatRunsOutOfMemoryKeepsThePictures) {
    OpenAndRender();
    const SxImageRgbaBytes* preview = doc.previewImage();
    const SxImageRgbaBytes* shown = doc.paintPreviewImage();
    const std::vector<SxColorWord> bytes = Words(*shown);
    observer.changed.clear();
    const DocumentError error =
        doc.RenderEffect([](SxImageRgbaBytes* p, const SxImageRgbaBytes*, float) {
            p->Fill(kRed);
            throw std::bad_alloc();
        });
    EXPECT_EQ(error.code, DocumentErrorCode::OutOfMemory);
    // The preview, the composite and the borrowed background keep their pointers.
    EXPECT_EQ(doc.previewImage(), preview);
    EXPECT_EQ(doc.paintPreviewImage(), shown);
    EXPECT_EQ(doc.layerManager().backgroundLayer(), preview);
    // The shown composite's bytes are unchanged and nothing is reported.
    EXPECT_EQ(Words(*shown), bytes);
    EXPECT_TRUE(observer.changed.empty());
}

}  // namespace
