// The layer stack: adding and removing layers, selection, moving layers,
// layer changes and their reports, paint buffers and strokes, undo snapshots
// and their restore.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Document/LayerManager.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"

namespace {

using UndoFlags = std::vector<std::pair<bool, bool>>;

// Colour words take alpha first, then red, green and blue, as SxMakeColorWord(12, 0, 0, 255)
// further down is blue at alpha 12; both constants are fully opaque.
constexpr SxColorWord kRed = SxMakeColorWord(255, 255, 0, 0);
constexpr SxColorWord kBlue = SxMakeColorWord(255, 0, 0, 255);

// Records what the stack asks of the application controller, and keeps an
// undo history the way the controller does (at most six states).
struct Controller : LayerManagerProtocol {
    // Must be set before any cacheUndoData callback arrives, because cacheUndoData and undo/redo
    // dereference it; SetUp assigns it.
    LayerManager* stack = nullptr;
    std::vector<std::pair<bool, bool>> undoCalls;
    std::vector<SxRect> dirty;
    std::vector<DocumentError> failures;
    // Each entry is one recorded snapshot of the whole stack; current indexes the state now shown,
    // and -1 means nothing is recorded yet.
    std::vector<std::vector<UndoLayerData>> history;
    int current = -1;

    // Truncating to current + 1 first drops every state a redo could still reach. Then, once six
    // are kept, the oldest is erased before the push. For example, with current 5 and six states:
    // resize keeps 6, erase leaves 5, push gives 6, and current stays 5.
    void cacheUndoData(bool copyActive, bool fullCopy) override {
        undoCalls.emplace_back(copyActive, fullCopy);
        history.resize(size_t(current + 1));
        if (current >= 5) {
            history.erase(history.begin());
        }
        history.push_back(stack->RetrieveLayersForUndo(copyActive, fullCopy));
        current = int(history.size()) - 1;
    }
    void dirtyLayers(SxRect rect) override { dirty.push_back(rect); }
    void layerOperationFailed(const DocumentError& error) override { failures.push_back(error); }
    // State 0 is the oldest kept state, so there is nothing earlier to restore; the pre-decrement
    // makes doUndo get the previous state.
    void undo() {
        if (current <= 0) return;
        stack->doUndo(history[size_t(--current)]);
    }
    // Redo steps forward only while a later state survives; recording a new state after an undo
    // has already truncated them.
    void redo() {
        if (current + 1 >= int(history.size())) return;
        stack->doUndo(history[size_t(++current)]);
    }
};

class LayerStackTest : public ::testing::Test {
protected:
    // The delegate and the controller's back pointer are in place before setBackgroundLayer, which
    // sizes the paint buffers to this 8 x 6 opaque grey background.
    void SetUp() override {
        background = MakeFilled(8, 6, SxMakeColorWord(255, 128, 128, 128));
        stack.setDelegate(&controller);
        controller.stack = &stack;
        stack.setBackgroundLayer(background.get());
    }
    // Opening a photo: one empty layer, first undo state a full copy.
    void Open() {
        // AddLayer does not itself record an undo state (checked in the first test), hence the
        // explicit call after it.
        stack.AddLayer(new SxImageRgbaBytes(8, 6));
        // A full copy gives the first state its own images, so the new layer's image stays held by
        // the layer alone (refcount 1, relied on in WritableImageCopiesOnlyWhenShared).
        stack.cacheUndoData(true, true);
    }
    // A stroke the way the controller paints one: stamp, commit, undo state.
    void Stroke(const SxRect& where, SxColorWord colour, bool erase = false, float opacity = 1.0f) {
        // The order matters: startPainting arms the paint buffer, the stamp goes into that buffer
        // rather than the layer, completePainting commits it into the current layer, and only then
        // is a state recorded, copying just the active layer.
        stack.startPainting(opacity, erase);
        stack.getPaintLayer()->FillRect(where, colour);
        SxRect r = where;
        // completePainting clamps the rectangle it is given, so a copy is passed and `where` stays
        // untouched.
        stack.completePainting(&r);
        stack.cacheUndoData(true, false);
    }
    // Index 0 is the bottom of the stack, so names come out bottom first.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int i = 0; i < stack.LayerCount(); ++i) out.push_back(stack.LayerAt(i)->layerName());
        return out;
    }
    std::vector<bool> SelectedFlags() const {
        std::vector<bool> out;
        for (int i = 0; i < stack.LayerCount(); ++i) out.push_back(stack.LayerAt(i)->selected());
        return out;
    }

    // Owned here and only borrowed by the stack. Members are destroyed in reverse order, so stack
    // goes first, then controller, then background; the stack never outlives either the image or
    // its delegate.
    std::unique_ptr<SxImageRgbaBytes> background;
    Controller controller;
    LayerManager stack;
};

TEST_F(LayerStackTest, NewLayersTakeNumberedDefaultsAndBecomeActive) {
    Layer* first = stack.AddLayer(new SxImageRgbaBytes(8, 6));
    EXPECT_EQ(first->layerName(), "Paint Layer 1");
    EXPECT_TRUE(first->visible());
    EXPECT_FLOAT_EQ(first->opacity(), 1.0f);
    EXPECT_EQ(first->mode(), LayerModeColorize);
    EXPECT_EQ(stack.IndexOfLayer(first), 0);
    stack.AddLayer(new SxImageRgbaBytes(8, 6));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Paint Layer 1", "Paint Layer 2"}));
    EXPECT_EQ(stack.activeLayer(), 1);
    EXPECT_EQ(SelectedFlags(), (std::vector<bool>{false, true}));
    // Only the button path records states; AddLayer never does.
    EXPECT_TRUE(controller.undoCalls.empty()) << "AddLayer records no undo state";
    // The number keeps counting after a reset (a new photo).
    stack.Reset();
    EXPECT_EQ(stack.LayerCount(), 0);
    // The counter survives Reset: two earlier layers used 1 and 2, so the next one is 3.
    EXPECT_EQ(stack.AddLayer(new SxImageRgbaBytes(8, 6))->layerName(), "Paint Layer 3");
}

TEST_F(LayerStackTest, AddButtonStopsAtEightLayers) {
    Open();
    for (int i = 0; i < 7; ++i) stack.addLayerButton();
    EXPECT_EQ(stack.LayerCount(), 8);
    // One state comes from Open and one from each of the seven presses, each copying only the
    // active layer.
    EXPECT_EQ(controller.undoCalls.size(), 8u);
    EXPECT_EQ(controller.undoCalls.back(), std::make_pair(true, false));
    const SxImageRgbaBytes* added = stack.LayerAt(7)->image();
    EXPECT_EQ(added->width, 8);
    EXPECT_EQ(added->height, 6);
    // 48 words is 8 x 6, all zero: a new layer matches the background's size and is fully
    // transparent.
    EXPECT_EQ(Words(*added), std::vector<SxColorWord>(48, 0u));
    stack.addLayerButton();
    EXPECT_EQ(stack.LayerCount(), 8);
    EXPECT_EQ(controller.undoCalls.size(), 8u) << "the ninth press records nothing";
}

TEST_F(LayerStackTest, AddButtonWithoutTheMemoryReportsItAndKeepsTheStack) {
    Open();
    controller.undoCalls.clear();
    const Layer* only = stack.LayerAt(0);
    {
        // Pixel allocations are refused only while this object lives; the block ends it before the
        // checks below.
        RefusedPixelAllocations refused(0);
        stack.addLayerButton();
    }
    ASSERT_EQ(controller.failures.size(), 1u);
    EXPECT_EQ(controller.failures[0].code, DocumentErrorCode::OutOfMemory);
    EXPECT_EQ(controller.failures[0].message, "There is not enough memory for another layer.");
    ASSERT_EQ(stack.LayerCount(), 1);
    // The same Layer object survives, so a failed add neither rebuilds nor reorders the stack.
    EXPECT_EQ(stack.LayerAt(0), only);
    EXPECT_TRUE(controller.undoCalls.empty());
}

TEST_F(LayerStackTest, AddButtonWithoutBackgroundDoesNothing) {
    stack.setBackgroundLayer(nullptr);
    // With no background there are no paint buffers, and the add button has nothing to size a new
    // layer from.
    EXPECT_EQ(stack.getPaintLayer(), nullptr);
    stack.addLayerButton();
    EXPECT_EQ(stack.LayerCount(), 0);
    EXPECT_TRUE(controller.undoCalls.empty());
}

TEST_F(LayerStackTest, RemovingTheOnlyLayerLeavesANewEmptyOne) {
    Open();
    controller.undoCalls.clear();
    stack.removeLayerButton();
    ASSERT_EQ(stack.LayerCount(), 1);
    EXPECT_EQ(stack.activeLayer(), 0);
    EXPECT_TRUE(stack.LayerAt(0)->selected());
    EXPECT_EQ(stack.LayerAt(0)->layerName(), "Paint Layer 2");
    // First the state before removal, copying the active layer, then a state of the stack after a
    // fresh layer replaced it. The fresh layer takes the next counter number, 2.
    EXPECT_EQ(controller.undoCalls, (UndoFlags{{true, false}, {false, false}}));
    ASSERT_FALSE(controller.dirty.empty());
    // Rectangles hold inclusive corners, so the whole 8 x 6 picture is (0, 0) to (7, 5).
    EXPECT_EQ(controller.dirty.back(), SxRect(0, 0, 7, 5));
}

TEST_F(LayerStackTest, AfterRemovingTheBottomLayerIsActive) {
    Open();
    stack.addLayerButton();
    stack.addLayerButton();
    for (int removed : {2, 1}) {
        // Removing the top layer first and then the middle one shows that either removal hands
        // activity to index 0.
        stack.selectLayer(stack.LayerAt(removed));
        stack.removeLayerButton();
        EXPECT_EQ(stack.activeLayer(), 0);
        EXPECT_TRUE(stack.LayerAt(0)->selected());
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Paint Layer 1"}));
}

TEST_F(LayerStackTest, RemoveIgnoresStrangersAndAnInvalidActiveIndex) {
    Open();
    // The stranger holds its own image through Adopt and is not in the stack, so removing it must
    // leave the stack alone.
    Layer stranger(LayerImageRef::Adopt(new SxImageRgbaBytes(1, 1)), "Stranger");
    stack.RemoveLayer(&stranger);
    stack.RemoveLayer(nullptr);
    EXPECT_EQ(stack.LayerCount(), 1);
    stack.Reset();
    controller.undoCalls.clear();
    stack.removeLayerButton();  // no layers: index 0 is outside the list
    EXPECT_EQ(stack.LayerCount(), 0);
    EXPECT_TRUE(controller.undoCalls.empty());
    // With no layers there is no current layer at all, even though the active index still reads 0.
    EXPECT_EQ(stack.CurrentLayer(), nullptr);
}

TEST_F(LayerStackTest, RemovedLayerGivesItsImageBack) {
    auto* image = new SxImageRgbaBytes(8, 6);
    image->AddRef();  // our own look at it
    stack.AddLayer(image);
    // The stack takes its own reference on AddLayer; ours makes the second.
    EXPECT_EQ(image->GetRefCount(), 2);
    stack.RemoveLayer(stack.LayerAt(0));
    EXPECT_EQ(image->GetRefCount(), 1);
    // Balances the AddRef above so the image is freed.
    image->Release();
}

TEST_F(LayerStackTest, MoveLayerReordersAndReports) {
    // Four layers; the moved layer becomes active wherever it lands.
    struct Case {
        int from, to;
        std::vector<std::string> order;  // bottom first
        int active;
    } cases[] = {
        {0, 3, {"Paint Layer 2", "Paint Layer 3", "Paint Layer 4", "Paint Layer 1"}, 3},  // to the top
        {3, 0, {"Paint Layer 4", "Paint Layer 1", "Paint Layer 2", "Paint Layer 3"}, 0},  // to the bottom
        {0, 2, {"Paint Layer 2", "Paint Layer 3", "Paint Layer 1", "Paint Layer 4"}, 2},
        {3, 3, {"Paint Layer 1", "Paint Layer 2", "Paint Layer 3", "Paint Layer 4"}, 3},  // onto itself
        {1, 1, {"Paint Layer 1", "Paint Layer 2", "Paint Layer 3", "Paint Layer 4"}, 1},
        {1, 0, {"Paint Layer 2", "Paint Layer 1", "Paint Layer 3", "Paint Layer 4"}, 0},
        {1, 9, {"Paint Layer 1", "Paint Layer 3", "Paint Layer 4", "Paint Layer 2"}, 3},   // beyond the top: the top
        {2, -4, {"Paint Layer 3", "Paint Layer 1", "Paint Layer 2", "Paint Layer 4"}, 0},  // below the bottom: the bottom
    };
    // Each case rebuilds four layers from counter 1, so names restart at "Paint Layer 1" and the
    // expected orders hold for every case.
    for (const Case& c : cases) {
        stack.setLayerNameCounter(1);
        stack.Reset();
        for (int i = 0; i < 4; ++i) stack.AddLayer(new SxImageRgbaBytes(8, 6));
        Layer* moved = stack.LayerAt(c.from);
        controller.undoCalls.clear();
        controller.dirty.clear();
        // The target index is clamped to the list. In {1, 9}, layer 2 leaves index 1 and lands at
        // 3; in {2, -4}, layer 3 lands at 0.
        stack.MoveLayer(c.from, c.to);
        EXPECT_EQ(Names(), c.order) << "move " << c.from << " to " << c.to;
        EXPECT_EQ(stack.activeLayer(), c.active);
        EXPECT_EQ(stack.CurrentLayer(), moved);
        EXPECT_TRUE(SelectedFlags()[size_t(c.active)]);
        // Exactly one state and one whole-picture dirty rectangle per move, even when a layer is
        // moved onto its own place.
        EXPECT_EQ(controller.undoCalls, UndoFlags(1, std::make_pair(false, false)));
        EXPECT_EQ(controller.dirty, std::vector<SxRect>(1, SxRect(0, 0, 7, 5)));
    }
}

TEST_F(LayerStackTest, MoveInStepsReportsOnceAtTheEnd) {
    for (int i = 0; i < 3; ++i) stack.AddLayer(new SxImageRgbaBytes(8, 6));
    Layer* moved = stack.LayerAt(0);
    // Tracing [A, B, C]: step 0 to 2 gives [B, C, A], then step 2 to 1 gives [B, A, C], so A ends
    // at index 1.
    stack.MoveLayerStep(0, 2);
    stack.MoveLayerStep(2, 1);
    EXPECT_EQ(stack.LayerAt(1), moved);
    EXPECT_EQ(stack.activeLayer(), 1);
    EXPECT_TRUE(controller.undoCalls.empty()) << "steps report nothing";
    EXPECT_TRUE(controller.dirty.empty());
    // FinishLayerMove sends the single report that the steps held back.
    stack.FinishLayerMove();
    EXPECT_EQ(controller.undoCalls, UndoFlags(1, std::make_pair(false, false)));
    EXPECT_EQ(controller.dirty, std::vector<SxRect>(1, SxRect(0, 0, 7, 5)));
}

TEST_F(LayerStackTest, MovingTheOnlyLayerOrAStrangerChangesNothing) {
    Layer* only = stack.AddLayer(new SxImageRgbaBytes(8, 6));
    // With one layer the clamped target is 0, so nothing moves. Whether this call records a state
    // is not checked; the history is cleared just after.
    stack.MoveLayer(0, 5);
    EXPECT_EQ(stack.LayerAt(0), only);
    EXPECT_EQ(stack.activeLayer(), 0);
    controller.undoCalls.clear();
    stack.MoveLayer(1, 0);
    stack.MoveLayer(-1, 0);
    // Source indices outside the list are ignored by both MoveLayer and MoveLayerStep.
    stack.MoveLayerStep(3, 0);
    EXPECT_EQ(stack.LayerAt(0), only);
    EXPECT_TRUE(controller.undoCalls.empty()) << "a layer that is not there reports nothing";
}

TEST_F(LayerStackTest, LayerChangesSetTheRecordAndReport) {
    Open();
    const int active = stack.activeLayer();
    Layer* layer = stack.CurrentLayer();
    controller.undoCalls.clear();
    const SxRect whole(0, 0, 7, 5);

    stack.SetLayerOpacity(active, 0.37f);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.37f);
    stack.SetLayerVisible(active, false);
    EXPECT_FALSE(layer->visible());
    stack.SetLayerVisible(active, true);
    EXPECT_TRUE(layer->visible());
    stack.SetLayerMode(active, LayerModeSoftLight);
    EXPECT_EQ(layer->mode(), LayerModeSoftLight);
    stack.FinishLayerMove();
    // Five reports: four setter calls plus FinishLayerMove, each a whole-picture rectangle.
    EXPECT_EQ(controller.dirty, std::vector<SxRect>(5, whole));
    EXPECT_EQ(controller.undoCalls, UndoFlags(5, std::make_pair(false, false)));

    // Renaming records an undo state but asks for no compositing; an empty name is taken.
    controller.dirty.clear();
    stack.RenameLayer(active, "");
    EXPECT_EQ(layer->layerName(), "");
    stack.RenameLayer(active, "Sky");
    EXPECT_EQ(layer->layerName(), "Sky");
    EXPECT_TRUE(controller.dirty.empty());
    // The two renames add to the five earlier states, giving seven.
    EXPECT_EQ(controller.undoCalls.size(), 7u);

    // A layer that is not there: nothing.
    stack.SetLayerOpacity(1, 0.5f);
    stack.SetLayerVisible(-1, false);
    stack.SetLayerMode(7, LayerModeNormal);
    stack.RenameLayer(1, "Nobody");
    // Out-of-range indices neither record nor change the layer, which keeps its 0.37 opacity.
    EXPECT_EQ(controller.undoCalls.size(), 7u);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.37f);
}

TEST_F(LayerStackTest, LayerChangesTellTheObserver) {
    struct Counter : LayerManagerObserver {
        int changes = 0;
        void layersChanged() override { ++changes; }
    } observer;
    Open();
    stack.setObserver(&observer);
    stack.SetLayerOpacity(0, 0.5f);
    stack.SetLayerMode(0, LayerModeNormal);
    stack.RenameLayer(0, "Sky");
    // At least one notification per change; extra notifications are allowed.
    EXPECT_GE(observer.changes, 3) << "the panel shows every change";
    // Detached before the local observer goes out of scope.
    stack.setObserver(nullptr);
}

TEST_F(LayerStackTest, NameCounterBelongsToTheStack) {
    LayerManager other;
    stack.AddLayer(new SxImageRgbaBytes(8, 6));
    stack.AddLayer(new SxImageRgbaBytes(8, 6));
    EXPECT_EQ(other.AddLayer(new SxImageRgbaBytes(8, 6))->layerName(), "Paint Layer 1")
        << "another document counts for itself";
    // After two adds the stack's next number is 3; the other manager counted only its own layer
    // and stands at 2.
    EXPECT_EQ(stack.layerNameCounter(), 3);
    EXPECT_EQ(other.layerNameCounter(), 2);
}

TEST_F(LayerStackTest, BackgroundRebuildsThePaintBuffers) {
    // The paint buffer exists as soon as a background is set, sized to it and transparent.
    SxImageRgbaBytes* paint = stack.getPaintLayer();
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->width, 8);
    EXPECT_EQ(paint->height, 6);
    EXPECT_EQ(Words(*paint), std::vector<SxColorWord>(48, 0u));
    auto bigger = MakeFilled(10, 3, kRed);
    stack.setBackgroundLayer(bigger.get());
    EXPECT_EQ(stack.backgroundLayer(), bigger.get());
    EXPECT_EQ(stack.getPaintLayer()->width, 10);
    EXPECT_EQ(stack.getPaintLayer()->height, 3);
    EXPECT_EQ(Words(*bigger), std::vector<SxColorWord>(30, kRed)) << "the background is only borrowed";
    // Puts the fixture's background back, so the stack holds no pointer to `bigger` once this test
    // frees it.
    stack.setBackgroundLayer(background.get());
}

TEST_F(LayerStackTest, StrokeIsShownLiveAndCommittedOnCompletion) {
    Open();
    Layer* layer = stack.CurrentLayer();
    // New layers start in Colorize mode; Normal makes the red stroke show as plain red.
    layer->setMode(LayerModeNormal);
    auto target = MakeFilled(8, 6, 0);
    const SxRect whole(0, 0, 7, 5);

    stack.startPainting(1.0f, false);
    EXPECT_TRUE(stack.isPainting());
    stack.getPaintLayer()->FillRect(SxRect(2, 1, 3, 2), kRed);
    stack.Render(target.get(), &whole);
    EXPECT_EQ(target->GetPixel(2, 1), kRed);
    // FillRect uses inclusive corners, so (2, 1) to (3, 2) ends at x = 3, and x = 4 shows the grey
    // background.
    EXPECT_EQ(target->GetPixel(4, 1), SxMakeColorWord(255, 128, 128, 128));
    EXPECT_EQ(layer->image()->GetPixel(2, 1), 0u) << "the layer changes only on commit";

    // Reaches past every edge but the right one; the clamp gives (0, 0) to (3, 5).
    SxRect r(-5.0f, -1.0f, 3.0f, 40.0f);
    stack.completePainting(&r);
    EXPECT_EQ(r, SxRect(0, 0, 3, 5)) << "the caller's rectangle is clamped";
    EXPECT_FALSE(stack.isPainting());
    EXPECT_EQ(layer->image()->GetPixel(2, 1), kRed);
    EXPECT_EQ(layer->image()->GetPixel(3, 2), kRed);
    // Committing clears the paint buffer inside the clamped rectangle, which here covers the whole
    // stroke.
    EXPECT_EQ(Words(*stack.getPaintLayer()), std::vector<SxColorWord>(48, 0u));
}

TEST_F(LayerStackTest, CommitOnlyInsideTheClampedRectangle) {
    Open();
    stack.startPainting(1.0f, false);
    stack.getPaintLayer()->Fill(kRed);
    // Clamped to (5, 4) to (7, 5): six pixels are committed and cleared, and the rest of the paint
    // buffer keeps its red.
    SxRect r(5.0f, 4.0f, 100.0f, 100.0f);
    stack.completePainting(&r);
    const SxImageRgbaBytes* image = stack.CurrentLayer()->image();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 5 && y >= 4;
            EXPECT_EQ(image->GetPixel(x, y), inside ? kRed : 0u) << x << "," << y;
            EXPECT_EQ(stack.getPaintLayer()->GetPixel(x, y), inside ? 0u : kRed) << "paint buffer cleared inside only";
        }
}

TEST_F(LayerStackTest, ErasingLowersAlphaLiveThenOnCommit) {
    Open();
    Layer* layer = stack.CurrentLayer();
    layer->setMode(LayerModeNormal);
    layer->WritableImage()->Fill(kBlue);
    auto target = MakeFilled(8, 6, 0);
    const SxRect whole(0, 0, 7, 5);
    stack.startPainting(1.0f, true);
    // White at full alpha over the inclusive rectangle (0, 0) to (1, 0) marks two pixels for
    // erasing.
    stack.getPaintLayer()->FillRect(SxRect(0, 0, 1, 0), 0xFFFFFFFFu);
    stack.Render(target.get(), &whole);
    // Alpha 12 blue over grey: shown partly erased, layer untouched.
    EXPECT_NE(target->GetPixel(0, 0), kBlue);
    EXPECT_EQ(target->GetPixel(2, 0), kBlue);
    EXPECT_EQ(layer->image()->GetPixel(0, 0), kBlue);
    SxRect r(0, 0, 1, 0);
    stack.completePainting(&r);
    // Erasing keeps the colour and lowers only the alpha, and only inside the committed rectangle.
    EXPECT_EQ(layer->image()->GetPixel(0, 0), SxMakeColorWord(12, 0, 0, 255));
    EXPECT_EQ(layer->image()->GetPixel(1, 0), SxMakeColorWord(12, 0, 0, 255));
    EXPECT_EQ(layer->image()->GetPixel(2, 0), kBlue);
}

TEST_F(LayerStackTest, CompletePaintingWithoutLayersOnlyEndsTheStroke) {
    stack.startPainting(1.0f, false);
    stack.getPaintLayer()->Fill(kRed);
    SxRect r(0, 0, 7, 5);
    // No layer exists to commit into, yet the stroke still ends and the buffer is cleared.
    stack.completePainting(&r);
    EXPECT_FALSE(stack.isPainting());
    EXPECT_EQ(Words(*stack.getPaintLayer()), std::vector<SxColorWord>(48, 0u));
}

// ---- Undo snapshots ----

TEST_F(LayerStackTest, SnapshotsShareOrCopyImagesByTheFlags) {
    Open();
    stack.addLayerButton();
    stack.addLayerButton();
    // Selects the middle layer, so copyActive applies to index 1.
    stack.selectLayer(stack.LayerAt(1));
    std::vector<const SxImageRgbaBytes*> images;
    for (int i = 0; i < 3; ++i) images.push_back(stack.LayerAt(i)->image());
    // The history is emptied so that no earlier state holds extra references while the counts
    // below are taken.
    controller.history.clear();
    controller.current = -1;
    std::vector<int> before;
    for (auto* im : images) before.push_back(im->GetRefCount());

    struct Case {
        bool copyActive, fullCopy;
        std::vector<bool> owns;
    } cases[] = {{false, false, {false, false, false}}, {true, false, {false, true, false}}, {true, true, {true, true, true}},
                 {false, true, {true, true, true}}};
    for (const Case& c : cases) {
        auto snap = stack.RetrieveLayersForUndo(c.copyActive, c.fullCopy);
        ASSERT_EQ(snap.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(snap[size_t(i)].ownsImage, c.owns[size_t(i)]);
            // An owned entry is a fresh image held only by the snapshot, leaving the layer's count
            // unchanged; a shared entry adds one reference to the layer's image.
            if (c.owns[size_t(i)]) {
                EXPECT_NE(snap[size_t(i)].image.get(), images[size_t(i)]);
                EXPECT_EQ(images[size_t(i)]->GetRefCount(), before[size_t(i)]);
                EXPECT_EQ(snap[size_t(i)].image->GetRefCount(), 1);
            } else {
                EXPECT_EQ(snap[size_t(i)].image.get(), images[size_t(i)]);
                EXPECT_EQ(images[size_t(i)]->GetRefCount(), before[size_t(i)] + 1);
            }
            EXPECT_EQ(snap[size_t(i)].layerName, stack.LayerAt(i)->layerName());
            EXPECT_EQ(snap[size_t(i)].selected, i == 1);
        }
    }
    // Each case's snapshot is destroyed at the end of its iteration, which returns the references
    // it took.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(images[size_t(i)]->GetRefCount(), before[size_t(i)]) << "dropped states give references back";
    // A manager with no layers yields an empty snapshot.
    EXPECT_TRUE(LayerManager().RetrieveLayersForUndo(true, true).empty());
}

TEST_F(LayerStackTest, RestoringASnapshotKeepsItIntactAndRestorable) {
    Open();
    stack.addLayerButton();
    stack.LayerAt(0)->setOpacity(0.25f);
    stack.LayerAt(0)->setMode(LayerModeOverlay);
    stack.LayerAt(0)->setVisible(false);
    stack.LayerAt(0)->setLayerName("Under");
    stack.LayerAt(0)->WritableImage()->Fill(kRed);
    stack.LayerAt(1)->WritableImage()->Fill(kBlue);
    const auto owned = stack.RetrieveLayersForUndo(true, false);   // layer 1 owned, layer 0 shared
    const int counter = stack.layerNameCounter();

    for (int round = 0; round < 2; ++round) {
        // Restoring twice from the same snapshot shows that restoring leaves it unchanged for
        // reuse.
        stack.doUndo(owned);
        ASSERT_EQ(stack.LayerCount(), 2);
        const Layer* under = stack.LayerAt(0);
        EXPECT_EQ(under->layerName(), "Under");
        EXPECT_FLOAT_EQ(under->opacity(), 0.25f);
        EXPECT_EQ(under->mode(), LayerModeOverlay);
        EXPECT_FALSE(under->visible());
        EXPECT_EQ(under->image(), owned[0].image.get()) << "a shared entry gives the layer its image";
        // Because the layer gets a copy, the owned image stays at refcount 1 and the next round
        // can restore it again.
        EXPECT_NE(stack.LayerAt(1)->image(), owned[1].image.get()) << "an owned entry gives the layer a copy";
        EXPECT_EQ(Words(*stack.LayerAt(1)->image()), std::vector<SxColorWord>(48, kBlue));
        EXPECT_EQ(owned[1].image->GetRefCount(), 1);
        // Index 1 is active because the add button had made the new top layer active when the
        // snapshot was taken.
        EXPECT_EQ(stack.activeLayer(), 1);
        EXPECT_EQ(stack.IndexOfLayer(stack.LayerAt(0)), 0);
    }
    EXPECT_EQ(stack.layerNameCounter(), counter) << "rebuilding layers uses up no name number";
}

TEST_F(LayerStackTest, RestoreWithoutSelectedEntryMakesTheBottomActive) {
    Open();
    stack.addLayerButton();
    auto snap = stack.RetrieveLayersForUndo(false, false);
    // With no entry selected, the restore falls back to the bottom layer.
    for (auto& e : snap) e.selected = false;
    stack.doUndo(snap);
    EXPECT_EQ(stack.activeLayer(), 0);
    EXPECT_EQ(SelectedFlags(), (std::vector<bool>{true, false}));
    // The last selected entry wins.
    for (auto& e : snap) e.selected = true;
    stack.doUndo(snap);
    EXPECT_EQ(stack.activeLayer(), 1);
    EXPECT_EQ(SelectedFlags(), (std::vector<bool>{false, true}));
}

// Undo states share layer images; a stroke must not reach into them.
TEST_F(LayerStackTest, UndoRemovesAStrokeOnALayerSharedWithEarlierStates) {
    Open();
    stack.addLayerButton();                   // state 1: copies layer 2, shares layer 1
    stack.selectLayer(stack.LayerAt(0));      // no state recorded
    Stroke(SxRect(1, 1, 2, 2), kRed);         // state 2
    EXPECT_EQ(stack.LayerAt(0)->image()->GetPixel(1, 1), kRed);
    // State 1 shared layer 0's image, so the stroke must have gone into a copy; restoring state 1
    // shows the untouched image.
    controller.undo();
    EXPECT_EQ(Words(*stack.LayerAt(0)->image()), std::vector<SxColorWord>(48, 0u)) << "the stroke is gone";
    controller.undo();
    EXPECT_EQ(Words(*stack.LayerAt(0)->image()), std::vector<SxColorWord>(48, 0u));
    controller.redo();
    // From state 0 the two redos reach state 2, whose copy of the active layer holds the stroke.
    controller.redo();
    EXPECT_EQ(stack.LayerAt(0)->image()->GetPixel(1, 1), kRed) << "redo brings it back";
}

TEST_F(LayerStackTest, UndoAfterARowChangeThenStroke) {
    Open();
    Stroke(SxRect(0, 0, 0, 0), kRed);                // state 1 (own copy)
    // Records a state with no copies, sharing the layer image that holds the red pixel.
    stack.SetLayerOpacity(stack.activeLayer(), 0.5f);  // state 2 shares the layer image
    Stroke(SxRect(3, 3, 3, 3), kBlue);               // state 3
    // Leaves state 3 for state 2: the red pixel and the 0.5 opacity come back, the blue stroke
    // does not.
    controller.undo();                                // back to state 2
    const SxImageRgbaBytes* image = stack.CurrentLayer()->image();
    EXPECT_EQ(image->GetPixel(0, 0), kRed);
    EXPECT_EQ(image->GetPixel(3, 3), 0u) << "the later stroke is gone";
    EXPECT_FLOAT_EQ(stack.CurrentLayer()->opacity(), 0.5f);
    controller.undo();  // state 1
    EXPECT_FLOAT_EQ(stack.CurrentLayer()->opacity(), 1.0f);
}

TEST_F(LayerStackTest, PaintingAfterUndoLeavesTheRestoredStateAlone) {
    Open();
    Stroke(SxRect(0, 0, 0, 0), kRed);  // state 1
    Stroke(SxRect(1, 0, 1, 0), kRed);  // state 2
    controller.undo();                  // layers now share state 1's images
    // Recording here truncates the old state 2 and pushes 2', so the history is states 0, 1 and
    // 2'.
    stack.SetLayerVisible(stack.activeLayer(), true);  // state 2' shares them too (drops old 2)
    Stroke(SxRect(5, 5, 5, 5), kBlue, false);          // must not reach state 1 or 2'
    Stroke(SxRect(0, 0, 7, 5), 0xFFFFFFFFu, true);      // an erase over everything
    // The first undo leaves the erase state for the blue stroke's state; the second reaches 2',
    // which must still hold only state 1's pixels.
    controller.undo();
    controller.undo();
    const SxImageRgbaBytes* image = stack.CurrentLayer()->image();
    EXPECT_EQ(image->GetPixel(0, 0), kRed);
    EXPECT_EQ(image->GetPixel(1, 0), 0u);
    EXPECT_EQ(image->GetPixel(5, 5), 0u);
    // Back at state 1, which neither the later stroke nor the erase reached.
    controller.undo();  // state 1 again, as recorded
    EXPECT_EQ(stack.CurrentLayer()->image()->GetPixel(0, 0), kRed);
    EXPECT_EQ(stack.CurrentLayer()->image()->GetPixel(5, 5), 0u);
}

TEST_F(LayerStackTest, WritableImageCopiesOnlyWhenShared) {
    Open();
    Layer* layer = stack.CurrentLayer();
    const SxImageRgbaBytes* mine = layer->image();
    ASSERT_EQ(mine->GetRefCount(), 1);  // the open's state copied it
    // An image held by the layer alone is written in place; no copy is made.
    EXPECT_EQ(layer->WritableImage(), mine);
    auto snap = stack.RetrieveLayersForUndo(false, false);
    SxImageRgbaBytes* writable = layer->WritableImage();
    // The snapshot now shares the image, so writing needs a copy: the layer moves to a new image
    // and releases the old one.
    EXPECT_NE(writable, mine);
    EXPECT_EQ(snap[0].image.get(), mine);
    // The old image is now held only by the snapshot.
    EXPECT_EQ(mine->GetRefCount(), 1);
    writable->Fill(kRed);
    EXPECT_EQ(mine->GetPixel(0, 0), 0u) << "the state keeps what it had";
}

TEST_F(LayerStackTest, HistoryFreesItsCopies) {
    Open();
    // Open's state plus seven strokes make eight states; the cap keeps the last six, those after
    // strokes 2 to 7.
    for (int i = 0; i < 7; ++i) Stroke(SxRect(float(i), 0, float(i), 0), kRed);
    EXPECT_EQ(controller.history.size(), 6u);
    EXPECT_EQ(controller.current, 5);
    // current goes from 5 to 0 in five undos; the sixth is ignored.
    for (int i = 0; i < 6; ++i) controller.undo();
    // Oldest kept state: after the second stroke.
    EXPECT_EQ(stack.CurrentLayer()->image()->GetPixel(1, 0), kRed);
    // The state after the second stroke has pixels 0 and 1 red and pixel 2 still empty.
    EXPECT_EQ(stack.CurrentLayer()->image()->GetPixel(2, 0), 0u);
}

}  // namespace
