// Strokes keep only the tiles they changed in the undo history, and the
// states share the layer images: undo and redo must still give, byte for
// byte, the layers a full copy of the stack at each state holds. Random
// strokes (paint, restore, erase), layer changes, undos and redos on several
// layers are checked against full copies the test takes itself. A stroke's
// end takes no photo-sized memory, from the first stroke on, and finds the
// memory of its tiles made ready ahead, the twentieth as the first; a stroke
// without the memory for its tiles is refused with the document as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Document/Document.h"
#include "Image/Core/SxReadyPixels.h"
#include "support/CountedAllocations.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"

namespace {

// 300 x 200: tiles of the grid's full size and cut ones at the right and bottom edges.
constexpr int kWidth = 300, kHeight = 200;

std::unique_ptr<SxImageRgbaBytes> Photo() {
    auto image = std::make_unique<SxImageRgbaBytes>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image->SetPixel(SxMakeColorWord(uint8_t(255 - (x % 3) * 60), uint8_t(x * 7), uint8_t(y * 11),
                                            uint8_t((x + y) * 3)),
                            x, y);
    return image;
}

void InvertLook(SxImageRgbaBytes* preview, const SxImageRgbaBytes*, float) { preview->InvertColors(); }

// A full copy of the layer stack: every layer's record and bytes.
struct LayerCopy {
    std::vector<SxColorWord> words;
    bool visible = false, selected = false;
    float opacity = 0.0f;
    std::string name;
    int32_t mode = 0;
    bool operator==(const LayerCopy&) const = default;
};
struct StackCopy {
    std::vector<LayerCopy> layers;
    int32_t active = 0;
    bool operator==(const StackCopy&) const = default;
};

StackCopy CopyStack(const Document& doc) {
    StackCopy copy;
    const LayerManager& stack = doc.layerManager();
    for (int i = 0; i < stack.LayerCount(); ++i) {
        const Layer* layer = stack.LayerAt(i);
        copy.layers.push_back({Words(*layer->image()), layer->visible(), layer->selected(), layer->opacity(),
                               layer->layerName(), layer->mode()});
    }
    copy.active = stack.activeLayer();
    return copy;
}

// Where two copies differ, for the failure message.
std::string Difference(const StackCopy& got, const StackCopy& want) {
    if (got.layers.size() != want.layers.size())
        return std::to_string(got.layers.size()) + " layers, not " + std::to_string(want.layers.size());
    if (got.active != want.active) return "active layer " + std::to_string(got.active);
    for (size_t i = 0; i < got.layers.size(); ++i) {
        const LayerCopy &g = got.layers[i], &w = want.layers[i];
        if (g.words != w.words) {
            for (size_t p = 0; p < g.words.size(); ++p)
                if (g.words[p] != w.words[p])
                    return "layer " + std::to_string(i) + " pixel (" + std::to_string(p % kWidth) + ", " +
                           std::to_string(p / kWidth) + ") " + Describe(g.words[p]) + ", not " + Describe(w.words[p]);
        }
        if (!(g == w)) return "layer " + std::to_string(i) + "'s record";
    }
    return "";
}

// The history as the user sees it, kept with full copies: at most six
// states, a new one drops those ahead of the current one.
struct FullCopyHistory {
    std::vector<StackCopy> states;
    int current = -1;
    void Record(StackCopy copy) {
        states.resize(size_t(current + 1));
        if (int(states.size()) == UndoHistory::kMaxStates) states.erase(states.begin());
        states.push_back(std::move(copy));
        current = int(states.size()) - 1;
    }
    bool Undo() { return current > 0 ? (--current, true) : false; }
    bool Redo() { return current + 1 < int(states.size()) ? (++current, true) : false; }
};

class StrokeUndo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.openPhoto(Photo()).ok());
        ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    }

    // A stroke of `points` random points around (x, y).
    void RandomStroke(std::mt19937& random, int points) {
        std::uniform_real_distribution<double> x(-30.0, kWidth + 30.0), y(-30.0, kHeight + 30.0), step(-60.0, 60.0);
        double px = x(random), py = y(random);
        ASSERT_TRUE(doc.BeginStroke(px, py).ok());
        for (int i = 0; i < points; ++i) {
            px += step(random);
            py += step(random);
            ASSERT_TRUE(doc.ContinueStroke(px, py).ok());
        }
        ASSERT_TRUE(doc.EndStroke().ok());
    }

    Document doc;
};

TEST_F(StrokeUndo, RandomStrokesUndosAndRedosGiveTheBytesOfFullCopies) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ASSERT_TRUE(doc.openPhoto(Photo()).ok());
        ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
        FullCopyHistory model;
        model.Record(CopyStack(doc));
        std::mt19937 random(seed);
        LayerManager& stack = doc.layerManager();
        for (int step = 0; step < 160; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const int action = int(random() % 20);
            const unsigned layers = unsigned(stack.LayerCount());
            bool recorded = true;
            if (action < 9) {
                // A stroke on a layer chosen first (the stroke's state keeps the choice).
                stack.selectLayer(stack.LayerAt(int(random() % layers)));
                ASSERT_TRUE(doc.setBrushMode(int32_t(random() % 3)));
                ASSERT_TRUE(doc.setBrushSize(float(random() % 100) / 400.0f).ok());
                doc.setPaintOpacity(float(1 + random() % 10) / 10.0f);
                ASSERT_NO_FATAL_FAILURE(RandomStroke(random, int(random() % 6)));
            } else if (action < 12) {
                bool changed = false;
                ASSERT_TRUE(doc.undo(&changed).ok());
                EXPECT_EQ(changed, model.Undo());
                recorded = false;
            } else if (action < 15) {
                bool changed = false;
                ASSERT_TRUE(doc.redo(&changed).ok());
                EXPECT_EQ(changed, model.Redo());
                recorded = false;
            } else if (action == 15) {
                stack.addLayerButton();  // records nothing at eight layers
                recorded = unsigned(stack.LayerCount()) != layers;
            } else if (action == 16) {
                // The last layer gives way to a new empty one, which records a state of its own first.
                stack.removeLayerButton();
                if (layers == 1) model.Record(CopyStack(doc));
            } else if (action == 17) {
                stack.MoveLayer(int(random() % layers), int(random() % layers));
            } else if (action == 18) {
                stack.SetLayerOpacity(int(random() % layers), float(random() % 11) / 10.0f);
            } else {
                // A change of the whole active layer, recorded as an adjustment sheet records it.
                stack.CurrentLayer()->WritableImage()->InvertColors();
                ASSERT_TRUE(doc.cacheUndoData(true, false).ok());
            }
            if (recorded) model.Record(CopyStack(doc));
            ASSERT_EQ(doc.undoHistory().count(), int(model.states.size()));
            ASSERT_EQ(doc.undoHistory().current(), model.current);
            ASSERT_EQ(Difference(CopyStack(doc), model.states[size_t(model.current)]), "");
        }
        // Back to the oldest state and forward to the newest, each compared.
        while (model.Undo()) {
            ASSERT_TRUE(doc.undo().ok());
            ASSERT_EQ(Difference(CopyStack(doc), model.states[size_t(model.current)]), "") << "undo";
        }
        while (model.Redo()) {
            ASSERT_TRUE(doc.redo().ok());
            ASSERT_EQ(Difference(CopyStack(doc), model.states[size_t(model.current)]), "") << "redo";
        }
    }
}

// The first strokes on a fresh document: none makes a photo-sized copy of a
// layer, and the history keeps about the area each stroke touched.
TEST_F(StrokeUndo, AStrokesEndTakesNoPhotoSizedMemoryAndKeepsOnlyItsTiles) {
    for (int i = 1; i < 4; ++i) doc.layerManager().addLayerButton();
    ASSERT_TRUE(doc.setBrushSize(0.1f).ok());
    int64_t areas = 0;
    for (int stroke = 0; stroke < UndoHistory::kMaxStates + 1; ++stroke) {
        SCOPED_TRACE(testing::Message() << "stroke " << stroke);
        doc.layerManager().selectLayer(doc.layerManager().LayerAt(stroke % 4));
        ASSERT_TRUE(doc.BeginStroke(20.0 + 30.0 * stroke, 30.0).ok());
        ASSERT_TRUE(doc.ContinueStroke(40.0 + 30.0 * stroke, 40.0).ok());
        CountedPixelAllocations counted(size_t(kWidth) * kHeight * 4);  // a layer's bytes
        ASSERT_TRUE(doc.EndStroke().ok());
        EXPECT_EQ(counted.count(), 0);
        const UndoTiles& tiles = doc.undoHistory().ChangeAt(doc.undoHistory().current());
        EXPECT_EQ(tiles.image(), doc.layerManager().CurrentLayer()->image());
        const SxRect r = doc.paintingUpdateRect();
        const int64_t area = int64_t(r.right - r.left + 1) * int64_t(r.bottom - r.top + 1);
        EXPECT_GT(tiles.byteCount(), 0);
        EXPECT_LE(tiles.byteCount(), area * 4) << "no more than the stroke's rectangle";
        areas += area;
    }
    EXPECT_LE(doc.undoHistory().TileBytes(), areas * 4);
}

// A stroke that cannot have the memory for its tiles is refused and leaves
// the layers and the history as they were; with the memory it needs it ends
// as with all it wants.
TEST_F(StrokeUndo, AStrokeWithoutMemoryForItsTilesLeavesTheDocumentAsItWas) {
    ASSERT_TRUE(doc.setBrushSize(0.2f).ok());
    auto paintStroke = [&](Document& d) {
        ASSERT_TRUE(d.BeginStroke(40.0, 60.0).ok());
        ASSERT_TRUE(d.ContinueStroke(250.0, 150.0).ok());
    };
    ASSERT_NO_FATAL_FAILURE(paintStroke(doc));
    ASSERT_TRUE(doc.EndStroke().ok());
    const StackCopy before = CopyStack(doc);
    Document full;
    ASSERT_TRUE(full.openPhoto(Photo()).ok());
    ASSERT_TRUE(full.RenderEffect(InvertLook).ok());
    ASSERT_TRUE(full.setBrushSize(0.2f).ok());
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(paintStroke(full));
        ASSERT_TRUE(full.EndStroke().ok());
    }
    const StackCopy after = CopyStack(full);
    int refused = 0;
    for (int64_t allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 100);
        ASSERT_NO_FATAL_FAILURE(paintStroke(doc));
        DocumentError ended;
        {
            RefusedPixelAllocations limit(allowed);
            ended = doc.EndStroke();
        }
        EXPECT_FALSE(doc.isStroking());
        if (ended.ok()) {
            EXPECT_EQ(Difference(CopyStack(doc), after), "");
            EXPECT_EQ(doc.undoHistory().count(), 3);
            ASSERT_TRUE(doc.undo().ok());
            EXPECT_EQ(Difference(CopyStack(doc), before), "");
            break;
        }
        ++refused;
        EXPECT_EQ(ended.code, DocumentErrorCode::OutOfMemory);
        EXPECT_EQ(Difference(CopyStack(doc), before), "") << allowed << " allocations granted";
        EXPECT_EQ(doc.undoHistory().count(), 2);
        EXPECT_EQ(doc.undoHistory().current(), 1);
    }
    EXPECT_GT(refused, 1) << "the stroke needs several tiles";
}

// Every stroke's end finds the memory of its undo tiles mapped in ahead when
// what the document asks for after each stroke is made ready (as the
// program's worker does): the twentieth as the first, beyond the history's
// limit, strokes over the whole picture among them. Only a stroke larger
// than every one before it (and than a chunk, before the first) may find
// too little. Without it, each stroke's end mapped its tiles' memory in
// while the next stroke waited.
TEST(StrokeMemory, EveryStrokesEndFindsItsTilesMemoryReady) {
    SxDropReadyPixels();
    // 20 x 17 tiles: a stroke over the whole picture keeps more than a chunk's worth.
    constexpr int width = 20 * UndoTiles::kTileSize, height = 17 * UndoTiles::kTileSize;
    Document doc;
    ASSERT_TRUE(doc.openPhoto(MakeFilled(width, height, SxMakeColorWord(255, 90, 140, 200))).ok());
    ASSERT_TRUE(doc.RenderEffect(InvertLook).ok());
    ASSERT_TRUE(doc.setBrushSize(0.05f).ok());
    EXPECT_EQ(doc.strokeMemoryWanted(), 1) << "a chunk's worth before the first stroke";
    int largest = UndoTilePool::kSlotsPerChunk;
    for (int stroke = 0; stroke < 24; ++stroke) {
        SCOPED_TRACE(testing::Message() << "stroke " << stroke);
        const int wanted = doc.strokeMemoryWanted();
        if (wanted > 0) {
            ASSERT_EQ(SxPrepareReadyPixels(UndoTilePool::kChunkBytes, wanted), wanted);
        }
        EXPECT_EQ(doc.strokeMemoryWanted(), 0);
        const UndoTilePool& pool = doc.undoHistory().tilePool();
        const int freeSlots = pool.freeSlots(), readyChunks = SxReadyPixelBuffers(UndoTilePool::kChunkBytes);
        const int ready = freeSlots + readyChunks * UndoTilePool::kSlotsPerChunk;
        // Short strokes across a band, and every fifth one a zigzag over the whole picture.
        const double y = 100.0 + 70.0 * stroke;
        ASSERT_TRUE(doc.BeginStroke(50.0, stroke % 5 == 4 ? 20.0 : y).ok());
        if (stroke % 5 == 4) {
            for (int row = 0; row < 18; ++row)
                ASSERT_TRUE(
                    doc.ContinueStroke(row % 2 == 0 ? width - 20.0 : 20.0, 20.0 + row * (height - 40.0) / 17).ok());
        } else {
            ASSERT_TRUE(doc.ContinueStroke(50.0 + 60.0 * (stroke % 7), y).ok());
        }
        ASSERT_TRUE(doc.EndStroke().ok());
        const int tiles = doc.undoHistory().ChangeAt(doc.undoHistory().current()).tileCount();
        if (tiles <= largest) {
            EXPECT_LE(tiles, ready) << "the stroke's tiles found no memory ready";
            // The chunks it needed beyond the pool's free slots are the ready ones.
            const int needed = (std::max(tiles - freeSlots, 0) + UndoTilePool::kSlotsPerChunk - 1) /
                               UndoTilePool::kSlotsPerChunk;
            EXPECT_EQ(readyChunks - SxReadyPixelBuffers(UndoTilePool::kChunkBytes), needed);
        }
        largest = std::max(largest, tiles);
    }
    EXPECT_GT(largest, UndoTilePool::kSlotsPerChunk) << "a stroke kept more than a chunk's worth";
    SxDropReadyPixels();
}

// An undo or redo across strokes alone names the union of their tiles as
// the part of the picture that changed; composited there alone, the picture
// has the bytes of the whole picture composited again. Across any other
// change it names the whole picture.
TEST_F(StrokeUndo, UndoAcrossStrokesNamesTheirTilesAsThePictureThatChanged) {
    ASSERT_TRUE(doc.setBrushSize(0.05f).ok());
    const SxRect whole(0.0f, 0.0f, float(kWidth - 1), float(kHeight - 1));
    auto stroke = [&](double x, double y) {
        ASSERT_TRUE(doc.BeginStroke(x, y).ok());
        ASSERT_TRUE(doc.ContinueStroke(x + 12.0, y + 4.0).ok());
        ASSERT_TRUE(doc.EndStroke().ok());
    };
    auto same = [](const SxRect& a, const SxRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Composites the area alone, then the whole picture: the bytes must not change.
    auto check = [&](const SxRect& area) {
        ASSERT_TRUE(doc.compositePaint(area).ok());
        const SxImageRgbaBytes* shown = doc.paintPreviewImage();
        const std::vector<uint8_t> part(reinterpret_cast<const uint8_t*>(shown->pixels),
                                        reinterpret_cast<const uint8_t*>(shown->pixels) + shown->PixelCount() * 4);
        ASSERT_TRUE(doc.dirtyAllLayers().ok());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), reinterpret_cast<const uint8_t*>(shown->pixels)));
    };
    ASSERT_NO_FATAL_FAILURE(stroke(10.0, 10.0));
    doc.layerManager().SetLayerOpacity(0, 0.5f);  // a change of the whole layer between the strokes
    ASSERT_NO_FATAL_FAILURE(stroke(150.0, 20.0));
    ASSERT_NO_FATAL_FAILURE(stroke(200.0, 150.0));
    const int current = doc.undoHistory().current();
    SxRect first, second, none;
    ASSERT_TRUE(doc.undoHistory().ChangeAt(current - 1).Bounds(&first));
    ASSERT_TRUE(doc.undoHistory().ChangeAt(current).Bounds(&second));
    EXPECT_FALSE(doc.undoHistory().ChangeAt(current - 2).Bounds(&none)) << "the opacity change kept no tiles";
    SxRect both = first;
    both.Union(second);
    struct Step {
        bool forward;
        SxRect area;
    };
    for (const Step& step : {Step{false, second}, Step{false, first}, Step{false, whole}, Step{true, whole},
                             Step{true, first}, Step{true, second}}) {
        SCOPED_TRACE(testing::Message() << (step.forward ? "redo" : "undo"));
        bool changed = false;
        SxRect area;
        ASSERT_TRUE((step.forward ? doc.redo(&changed, &area) : doc.undo(&changed, &area)).ok());
        ASSERT_TRUE(changed);
        EXPECT_TRUE(same(area, step.area)) << area.left << "," << area.top << " " << area.right << "," << area.bottom;
        ASSERT_NO_FATAL_FAILURE(check(area));
    }
    EXPECT_FALSE(same(both, whole)) << "the strokes' tiles cover part of the picture";
}

}  // namespace
