// The undo history on a real layer stack: six states at most, the targets of
// undo and redo, redo states dropped by a new state, and every image
// reference of a dropped state given back; the memory of the stroke tiles.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Document/LayerManager.h"
#include "Document/UndoHistory.h"
#include "Image/Core/SxReadyPixels.h"
#include "support/TestImages.h"

namespace {

constexpr SxColorWord kRed = SxMakeColorWord(255, 255, 0, 0);

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        background = MakeFilled(8, 6, SxMakeColorWord(255, 128, 128, 128));
        stack.setBackgroundLayer(background.get());
    }
    // Opening a photo: one empty layer, the first state a full copy.
    void Open() {
        stack.AddLayer(new SxImageRgbaBytes(8, 6));
        Record(true, true);
    }
    void Record(bool copyActive, bool fullCopy) { history.Record(stack.RetrieveLayersForUndo(copyActive, fullCopy)); }
    // Stroke i paints pixel (i, 0) red, then records a state copying the active layer.
    void Stroke(int i) {
        stack.startPainting(1.0f, false);
        stack.getPaintLayer()->SetPixel(kRed, i, 0);
        SxRect r(float(i), 0, float(i), 0);
        stack.completePainting(&r);
        Record(true, false);
    }
    bool Undo() { return Go(history.UndoTarget()); }
    bool Redo() { return Go(history.RedoTarget()); }
    bool Go(int target) {
        if (target < 0) return false;
        stack.doUndo(history.StateAt(target));
        history.MoveTo(target);
        return true;
    }
    // Which of the pixels (0..7, 0) are painted.
    std::vector<bool> Painted() const {
        std::vector<bool> out;
        for (int x = 0; x < 8; ++x) out.push_back(stack.CurrentLayer()->image()->GetPixel(x, 0) == kRed);
        return out;
    }

    std::unique_ptr<SxImageRgbaBytes> background;
    LayerManager stack;
    UndoHistory history;
};

TEST_F(UndoHistoryTest, EmptyHistoryHasNoTargets) {
    EXPECT_EQ(history.current(), -1);
    EXPECT_EQ(history.UndoTarget(), -1);
    EXPECT_EQ(history.RedoTarget(), -1);
    Open();
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(history.current(), 0);
    EXPECT_FALSE(history.StateAt(0).empty());
    EXPECT_TRUE(history.StateAt(0)[0].ownsImage) << "the first state copies every layer";
    EXPECT_EQ(history.UndoTarget(), -1) << "the oldest state is current";
    EXPECT_EQ(history.RedoTarget(), -1) << "the newest state is current";
}

TEST_F(UndoHistoryTest, KeepsSixStatesAndUndoesFiveTimes) {
    Open();
    for (int i = 0; i < 7; ++i) Stroke(i);
    EXPECT_EQ(history.count(), 6);
    EXPECT_EQ(history.current(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Undo()) << "undo " << i;
    // The oldest state kept is the one after the second stroke.
    EXPECT_EQ(Painted(), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_FALSE(Undo()) << "a sixth undo does nothing";
    EXPECT_EQ(history.current(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Redo());
    EXPECT_FALSE(Redo());
    EXPECT_EQ(Painted(), (std::vector<bool>{true, true, true, true, true, true, true, false}));
}

TEST_F(UndoHistoryTest, ANewStateAfterUndoDropsTheRedoStatesAndTheirCopies) {
    Open();
    Stroke(0);
    Stroke(1);
    Stroke(2);
    // Hold a reference of our own to the copies of the two states that undo leaves ahead.
    SxImageRgbaBytes* ahead[2] = {history.StateAt(2)[0].image.get(), history.StateAt(3)[0].image.get()};
    ASSERT_TRUE(history.StateAt(2)[0].ownsImage && history.StateAt(3)[0].ownsImage);
    for (SxImageRgbaBytes* image : ahead) image->AddRef();
    EXPECT_TRUE(Undo());
    EXPECT_TRUE(Undo());
    EXPECT_EQ(history.current(), 1);
    Stroke(5);
    EXPECT_EQ(history.count(), 3);
    EXPECT_EQ(history.current(), 2);
    EXPECT_FALSE(Redo()) << "no redo remains";
    for (SxImageRgbaBytes* image : ahead) {
        EXPECT_EQ(image->GetRefCount(), 1) << "the dropped state gave its copy back";
        image->Release();
    }
    EXPECT_EQ(Painted(), (std::vector<bool>{true, false, false, false, false, true, false, false}));
}

TEST_F(UndoHistoryTest, DroppingStatesGivesSharedReferencesBack) {
    Open();
    stack.AddLayer(new SxImageRgbaBytes(8, 6));
    Record(true, false);
    const SxImageRgbaBytes* bottom = stack.LayerAt(0)->image();
    const int before = bottom->GetRefCount();
    for (int i = 0; i < 4; ++i) Record(false, false);  // each shares the bottom layer
    EXPECT_EQ(bottom->GetRefCount(), before + 4);
    for (int i = 0; i < 6; ++i) Record(false, false);  // the limit drops the older ones
    EXPECT_EQ(history.count(), 6);
    EXPECT_EQ(bottom->GetRefCount(), 1 + 6) << "the layer and the six states";
    history.Reset();
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(history.current(), -1);
    EXPECT_EQ(bottom->GetRefCount(), 1);
}

TEST_F(UndoHistoryTest, StatesShareLayerPixelsUntilALayerIsWritten) {
    Open();
    stack.AddLayer(new SxImageRgbaBytes(8, 6));
    stack.LayerAt(0)->WritableImage()->Fill(SxMakeColorWord(255, 0, 0, 255));
    Record(true, true);  // a full state, as opening a project document records it
    const UndoHistory::State& full = history.StateAt(1);
    for (int i = 0; i < 2; ++i) {
        const SxImageRgbaBytes* layerImage = stack.LayerAt(i)->image();
        EXPECT_TRUE(full[size_t(i)].ownsImage);
        EXPECT_NE(full[size_t(i)].image.get(), layerImage);
        EXPECT_EQ(full[size_t(i)].image->pixels, layerImage->pixels) << "layer " << i << ": no pixels copied";
    }
    const std::vector<SxColorWord> blue = Words(*stack.LayerAt(0)->image());

    // Writing a layer gives it pixels of its own; the state keeps the old ones.
    SxImageRgbaBytes* written = stack.LayerAt(0)->WritableImage();
    EXPECT_NE(written->pixels, full[0].image->pixels);
    written->Clear();
    EXPECT_EQ(Words(*full[0].image), blue);
    EXPECT_EQ(full[1].image->pixels, stack.LayerAt(1)->image()->pixels) << "the unwritten layer still shares";

    // Restoring the state shares its pixels again, and a stroke after that leaves the state intact.
    stack.doUndo(full);
    history.MoveTo(1);
    EXPECT_EQ(stack.LayerAt(0)->image()->pixels, full[0].image->pixels);
    EXPECT_EQ(Words(*stack.LayerAt(0)->image()), blue);
    stack.selectLayer(stack.LayerAt(0));
    Stroke(3);
    EXPECT_EQ(Words(*full[0].image), blue);
    EXPECT_EQ(stack.LayerAt(0)->image()->GetPixel(3, 0), kRed);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Words(*stack.LayerAt(0)->image()), blue);
}

TEST_F(UndoHistoryTest, UndoAfterALayerChangeBetweenTwoStrokes) {
    Open();
    Stroke(0);
    stack.SetLayerOpacity(0, 0.5f);  // no delegate here: record as the document does
    Record(false, false);
    Stroke(1);
    EXPECT_TRUE(Undo());
    EXPECT_EQ(Painted(), (std::vector<bool>{true, false, false, false, false, false, false, false}))
        << "the second stroke is gone although the state shares the layer image";
    EXPECT_FLOAT_EQ(stack.CurrentLayer()->opacity(), 0.5f);
    EXPECT_TRUE(Undo());
    EXPECT_FLOAT_EQ(stack.CurrentLayer()->opacity(), 1.0f);
    EXPECT_EQ(Painted()[0], true);
    EXPECT_TRUE(Redo());
    EXPECT_TRUE(Redo());
    EXPECT_EQ(Painted(), (std::vector<bool>{true, true, false, false, false, false, false, false}));
}

TEST_F(UndoHistoryTest, MoveToIgnoresIndicesOutsideTheHistory) {
    Open();
    Stroke(0);
    history.MoveTo(7);
    history.MoveTo(-1);
    EXPECT_EQ(history.current(), 1);
    history.MoveTo(0);
    EXPECT_EQ(history.current(), 0);
    EXPECT_EQ(history.RedoTarget(), 1);
    EXPECT_EQ(history.UndoTarget(), -1);
}

// The clean state (the saved work) follows undo and redo, and goes with its
// state: dropped ahead of a new state or off the bottom of the history.
TEST_F(UndoHistoryTest, TheCleanStateFollowsItsStateUntilTheStateGoes) {
    // Steps: s a stroke, u undo, r redo, c mark the current state clean, f
    // forget it. `clean` is isClean() after each step (y or n).
    struct Case {
        const char* name;
        const char* steps;
        const char* clean;
        int cleanIndex;
    };
    const Case cases[] = {
        {"back and forth", "csuru", "ynyny", 0},
        {"none marked", "sus", "nnn", -1},
        {"saved while undone, a new state keeps it", "sssuucrusu", "nnnnnynyny", 1},
        {"a new state after undoing past it", "sscuusur", "nnynnnnn", -1},
        {"the limit drops it", "csssssuuuuurrrrrsuuuuu", "ynnnnnnnnnynnnnnnnnnnn", -1},
        {"the limit moves it down", "ssscsssuuu", "nnnynnnnny", 2},
        {"forgotten", "csfur", "ynnnn", -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        history.Reset();
        stack.Reset();
        Open();
        ASSERT_EQ(std::string(k.steps).size(), std::string(k.clean).size());
        for (size_t i = 0; k.steps[i]; ++i) {
            switch (k.steps[i]) {
                case 's': Stroke(int(i % 8)); break;
                case 'u': Undo(); break;
                case 'r': Redo(); break;
                case 'c': history.MarkClean(); break;
                case 'f': history.ForgetClean(); break;
            }
            EXPECT_EQ(history.isClean(), k.clean[i] == 'y') << "after step " << i << " (" << k.steps[i] << ")";
        }
        EXPECT_EQ(history.cleanIndex(), k.cleanIndex);
    }
    history.MarkClean();
    history.Reset();
    EXPECT_EQ(history.cleanIndex(), -1);
    Open();
    EXPECT_FALSE(history.isClean()) << "a reset history has no clean state";
}

// The tile pool's memory: a chunk made ready ahead is taken before one is
// mapped afresh; slots given back are taken again first; an emptied chunk is
// kept while no more than kSpareChunks others are, and unmapped beyond that.
TEST(UndoTilePoolTest, TakesReadyChunksAndKeepsOneSpare) {
    SxDropReadyPixels();
    ASSERT_EQ(SxPrepareReadyPixels(UndoTilePool::kChunkBytes, 1), 1);
    std::vector<SxRgbaBytes*> slots;
    {
        UndoTilePool pool;
        EXPECT_EQ(pool.freeSlots(), 0);
        slots.push_back(pool.Take());
        EXPECT_EQ(SxReadyPixelBuffers(UndoTilePool::kChunkBytes), 0) << "the ready chunk was taken";
        EXPECT_EQ(pool.mappedBytes(), int64_t(UndoTilePool::kChunkBytes));
        EXPECT_EQ(pool.freeSlots(), UndoTilePool::kSlotsPerChunk - 1);
        // Three chunks' worth: every slot its own, written whole.
        while (int(slots.size()) < 3 * UndoTilePool::kSlotsPerChunk) slots.push_back(pool.Take());
        EXPECT_EQ(pool.mappedBytes(), 3 * int64_t(UndoTilePool::kChunkBytes));
        EXPECT_EQ(pool.freeSlots(), 0);
        for (size_t i = 0; i < slots.size(); ++i)
            std::memset(static_cast<void*>(slots[i]), int(i & 255), UndoTilePool::kSlotBytes);
        for (size_t i = 0; i < slots.size(); ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(slots[i])[UndoTilePool::kSlotBytes - 1], uint8_t(i & 255)) << i;
        // A slot given back is the next one taken.
        pool.Give(slots[300]);
        EXPECT_EQ(pool.freeSlots(), 1);
        EXPECT_EQ(pool.Take(), slots[300]);
        // Every slot back: one emptied chunk stays, the others go.
        for (SxRgbaBytes* slot : slots) pool.Give(slot);
        EXPECT_EQ(pool.mappedBytes(), int64_t(UndoTilePool::kSpareChunks) * int64_t(UndoTilePool::kChunkBytes));
        EXPECT_EQ(pool.freeSlots(), UndoTilePool::kSpareChunks * UndoTilePool::kSlotsPerChunk);
    }
    SxDropReadyPixels();
}

}  // namespace
