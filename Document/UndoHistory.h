#pragma once
// The undo history of the paint layers: states of the whole layer stack
// (LayerManager::RetrieveLayersForUndo), the current one and at most five
// before it. A state holds every layer's record and shares the layer's image
// by reference: a change of a whole layer (an adjustment, a new layer) gives
// the layer an image of its own (Layer::WritableImage), so the states before
// keep the old one. A stroke instead changes the active layer's image in
// place, and its state keeps the tiles the stroke changed (UndoTiles): undo
// and redo exchange them with the image, so that every image the history
// holds has the pixels of the current state. Recording after an undo discards
// the states ahead of the current one. Dropping a state gives back every image
// reference it holds (own images are freed, shared images get their reference
// back) and frees its tiles.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Document/LayerData.h"

struct SxPixelSpan;

// The memory of undo tiles: slots of one tile each, carved from mappings of
// 20 MiB (ten huge pages) each, taken as a large pixel buffer is
// (SxMapPixels): one made ready ahead (Image/Core/SxReadyPixels.h) when there
// is one. A fresh mapping's pages are found and cleared by the system at
// their first write, which can take it milliseconds a huge page when memory
// is fragmented: a stroke's end that maps them in keeps the next stroke
// waiting. Slots given back are taken again first. An emptied mapping is
// kept while at most kSpareChunks others are, and given back to the system
// beyond that. Not shared between threads.
class UndoTilePool {
public:
    static constexpr int kTileSize = 128;
    static constexpr size_t kSlotBytes = size_t(kTileSize) * kTileSize * 4;
    static constexpr int kSlotsPerChunk = 320;
    static constexpr size_t kChunkBytes = kSlotsPerChunk * kSlotBytes;  // 20 MiB
    static constexpr int kSpareChunks = 1;

    UndoTilePool() = default;
    ~UndoTilePool();
    UndoTilePool(const UndoTilePool&) = delete;
    UndoTilePool& operator=(const UndoTilePool&) = delete;

    // A slot of kSlotBytes, its bytes left from its last use. Out of memory
    // (also the pixel allocator's refusal for tests, SxRefusePixelAllocationsAfter)
    // throws std::bad_alloc.
    SxRgbaBytes* Take();
    // Gives back a slot from Take.
    void Give(SxRgbaBytes* slot) noexcept;
    // Bytes of the mappings held (slots in use and free).
    int64_t mappedBytes() const { return int64_t(chunks_.size()) * int64_t(kChunkBytes); }
    // Slots that Take gives without mapping memory.
    int freeSlots() const;

private:
    static constexpr int kWords = kSlotsPerChunk / 64;
    struct Chunk {
        uint8_t* base = nullptr;
        uint64_t free[kWords] = {};  // bit i of word w: slot 64 w + i is free
        int FreeCount() const;
        bool Empty() const { return FreeCount() == kSlotsPerChunk; }
    };
    std::vector<Chunk> chunks_;
};

// The pixels of one layer image that a stroke changed, in tiles of a fixed
// grid: each tile holds the pixels that the image holds on the other side of
// the stroke (those before it while the image shows the stroke, those after
// it once undone). Exchange swaps the two.
class UndoTiles {
public:
    static constexpr int kTileSize = UndoTilePool::kTileSize;

    UndoTiles() = default;
    // Tiles that Save keeps in memory of `pool`, which must outlive them.
    explicit UndoTiles(UndoTilePool& pool) : pool_(&pool) {}
    ~UndoTiles() { Clear(); }
    UndoTiles(UndoTiles&& other) noexcept;
    UndoTiles& operator=(UndoTiles&& other) noexcept;
    UndoTiles(const UndoTiles&) = delete;
    UndoTiles& operator=(const UndoTiles&) = delete;

    // Keeps the pixels of `image` within `span` (inside the image and
    // `paint`) in every tile of the grid where `paint` holds a pixel that is
    // not transparent: the only pixels that committing `paint` (compositing
    // or erasing it) changes. Replaces what was kept before. Out of memory
    // throws std::bad_alloc and keeps nothing; so does a Save of tiles made
    // without a pool.
    void Save(SxImageRgbaBytes* image, const SxPixelSpan& span, const SxImageRgbaBytes& paint);
    // Gives the image pixels of its own when a snapshot reads the same buffer
    // (Exchange must change this image alone). Out of memory throws
    // std::bad_alloc and changes nothing.
    void Prepare();
    // Swaps the kept pixels with the image's. Allocates nothing.
    void Exchange() noexcept;

    bool empty() const { return tiles_.empty(); }
    // The union of the tiles (inclusive); nothing when empty.
    bool Bounds(SxRect* bounds) const;
    const SxImageRgbaBytes* image() const { return image_.get(); }
    int tileCount() const { return int(tiles_.size()); }
    // The bytes of the kept pixels.
    int64_t byteCount() const;

private:
    struct Tile {
        int x = 0, y = 0, width = 0, height = 0;
        SxRgbaBytes* pixels = nullptr;  // a slot of the pool, rows of `width` pixels
    };
    // Gives every slot back to the pool and the image reference back.
    void Clear() noexcept;

    LayerImageRef image_;
    std::vector<Tile> tiles_;
    UndoTilePool* pool_ = nullptr;
};

class UndoHistory {
public:
    using State = std::vector<UndoLayerData>;
    static constexpr int kMaxStates = 6;

    UndoHistory();

    // Appends a new current state: first drops every state after the current
    // one, then, when five or more lie before it, the oldest. Never throws
    // (room for the states is reserved up front). The pixel buffers that
    // only a dropped state held go to `reclaim` when one is given (for the
    // next copy of a layer), instead of being freed.
    void Record(State state, SxPixelStock* reclaim = nullptr) noexcept;
    // The same for a stroke: `change` holds the tiles the stroke changed in
    // the layer image it was committed to (in place), as they were before.
    void Record(State state, UndoTiles change, SxPixelStock* reclaim = nullptr) noexcept;

    // The index undo moves to: the one before the current state; -1 when
    // undo does nothing (an empty history, or the oldest state is current).
    int UndoTarget() const;
    // The index redo moves to: the one after the current state; -1 when redo
    // does nothing (an empty history, or the newest state is current).
    int RedoTarget() const;
    // What MoveTo(index) needs beforehand: the images whose tiles it
    // exchanges get pixels of their own where a snapshot shares them. Out of
    // memory throws std::bad_alloc and changes nothing. Call it before the
    // layer stack is rebuilt.
    void PrepareMove(int index);
    // Makes the state at `index` the current one (after the layer stack has
    // been rebuilt from it): the tiles of every stroke between the two states
    // are exchanged with their images, undone going back and done again
    // going forward. Nothing for an index outside the history.
    void MoveTo(int index) noexcept;

    // Drops every state; the history is then empty (current -1, no clean state).
    void Reset() noexcept;

    // The clean state: the one that matches the saved work (as
    // QUndoStack::isClean). MarkClean makes the current state the clean one;
    // ForgetClean leaves none (the layers changed without a state, or the
    // work was never saved). A state that goes (a new state after undo
    // drops those ahead, the limit drops the oldest) takes the mark with it:
    // the saved work can then not be reached again.
    void MarkClean() noexcept { clean_ = current_; }
    void ForgetClean() noexcept { clean_ = -1; }
    // Whether the current state is the clean one.
    bool isClean() const { return clean_ >= 0 && clean_ == current_; }
    // Index of the clean state; -1 when there is none.
    int cleanIndex() const { return clean_; }

    int count() const { return int(states_.size()); }
    // Index of the state that matches the layer stack; -1 when empty.
    int current() const { return current_; }
    const State& StateAt(int index) const { return states_[size_t(index)]; }
    // The tiles of the stroke that led to the state at `index` (empty for
    // any other change, and for the oldest state).
    const UndoTiles& ChangeAt(int index) const { return changes_[size_t(index)]; }
    // How many references to `image` the states hold (their entries and
    // their tiles).
    int ReferencesTo(const SxImageRgbaBytes* image) const;
    // The bytes of every kept tile.
    int64_t TileBytes() const;
    // When every step between the current state and the one at `index` is
    // a stroke that kept tiles, sets *area to the union of their tiles (the
    // only pixels MoveTo(index) changes; inclusive) and returns true; false
    // when some step is another change, or for an index outside the history.
    bool StrokeArea(int index, SxRect* area) const;
    // Where strokes take the memory of their tiles.
    UndoTilePool& tilePool() { return pool_; }
    const UndoTilePool& tilePool() const { return pool_; }

private:
    static void Drop(State& state, SxPixelStock* reclaim) noexcept;
    // Steps between the current state and `index`, in the order MoveTo takes them.
    template <class Changes, class Step>
    static void ForEachStep(Changes& changes, int current, int index, Step step);

    UndoTilePool pool_;  // first: it outlives the tiles
    std::vector<State> states_;
    // changes_[i]: the tiles of the stroke that led from state i - 1 to state i.
    std::vector<UndoTiles> changes_;
    int current_ = -1;
    int clean_ = -1;
};
