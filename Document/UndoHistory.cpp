// The undo history: six states at most, redo states discarded by a new one,
// strokes kept as the tiles they changed.

#include "Document/UndoHistory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Image/Core/SxAlloc.h"
#include "Image/Operations/SxLayerBlend.h"

// ---- Tile memory ----

static_assert(UndoTilePool::kChunkBytes >= kSxOwnMappingBytes, "a chunk is a mapping of its own, as a photo's buffers are");
// The free bitmap is kWords whole 64-bit words, so with 320 slots five words cover every slot and
// no bit stands for a slot outside the chunk.
static_assert(UndoTilePool::kSlotsPerChunk % 64 == 0);

int UndoTilePool::Chunk::FreeCount() const {
    int n = 0;
    for (uint64_t word : free) n += __builtin_popcountll(word);
    return n;
}

UndoTilePool::~UndoTilePool() {
    for (const Chunk& chunk : chunks_) SxUnmapHugePage(chunk.base);
}

int UndoTilePool::freeSlots() const {
    int n = 0;
    for (const Chunk& chunk : chunks_) n += chunk.FreeCount();
    return n;
}

SxRgbaBytes* UndoTilePool::Take() {
    // The refusal switch is read first, so tests can make a take fail before any chunk is searched
    // or mapped.
    if (SxAllocDetail::gRefusing.load(std::memory_order_relaxed) && SxAllocDetail::Refuse()) throw std::bad_alloc();
    // The fullest chunk with a free slot, so that emptied chunks can go.
    Chunk* best = nullptr;
    int bestFree = 0;
    for (Chunk& chunk : chunks_) {
        const int n = chunk.FreeCount();
        if (n != 0 && (!best || n < bestFree)) best = &chunk, bestFree = n;
    }
    if (!best) {
        void* base = SxMapPixelPages(kChunkBytes);  // a ready one when there is one
        if (!base) throw std::bad_alloc();
        // If recording the new chunk throws, the fresh mapping is unmapped before rethrowing, so
        // no mapping is left that no chunk owns.
        try {
            Chunk chunk;
            chunk.base = static_cast<uint8_t*>(base);
            for (uint64_t& word : chunk.free) word = ~uint64_t(0);
            chunks_.push_back(chunk);
        } catch (const std::bad_alloc&) {
            SxUnmapHugePage(base);
            throw;
        }
        best = &chunks_.back();
    }
    int word = 0;
    while (best->free[word] == 0) ++word;
    // The lowest free bit is claimed: word 1, bit 3 is slot 67, which lies 67 x 65536 bytes from
    // the chunk's base.
    const int bit = __builtin_ctzll(best->free[word]);
    best->free[word] &= ~(uint64_t(1) << bit);
    return reinterpret_cast<SxRgbaBytes*>(best->base + size_t(64 * word + bit) * kSlotBytes);
}

void UndoTilePool::Give(SxRgbaBytes* slot) noexcept {
    if (!slot) return;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(slot);
    // The chunk is found by address range, and a pointer inside no chunk is ignored. The slot
    // index is the byte offset divided by kSlotBytes.
    for (size_t i = 0; i < chunks_.size(); ++i) {
        Chunk& chunk = chunks_[i];
        if (at < chunk.base || at >= chunk.base + kChunkBytes) continue;
        const size_t index = size_t(at - chunk.base) / kSlotBytes;
        chunk.free[index / 64] |= uint64_t(1) << (index % 64);
        if (chunk.Empty()) {
            // Empty chunks are counted after this one became empty, so with kSpareChunks at 1 a
            // second empty chunk unmaps the one just emptied. The loop returns at once because the
            // erase moved the vector's elements.
            int empty = 0;
            for (const Chunk& c : chunks_) empty += c.Empty();
            if (empty > kSpareChunks) {
                SxUnmapHugePage(chunk.base);
                chunks_.erase(chunks_.begin() + std::ptrdiff_t(i));
            }
        }
        return;
    }
}

// ---- Tiles ----

namespace {

// True when a pixel of the rows y0..y1, columns x0..x1 of `paint` is not transparent.
bool AnyPaint(const SxImageRgbaBytes& paint, int x0, int x1, int y0, int y1) {
    // Both ranges are inclusive, and the first pixel with nonzero alpha ends the scan.
    for (int y = y0; y <= y1; ++y) {
        const SxRgbaBytes* row = paint.GetRow(y);
        for (int x = x0; x <= x1; ++x)
            if (row[x].alpha != 0) return true;
    }
    return false;
}

}  // namespace

UndoTiles::UndoTiles(UndoTiles&& other) noexcept
    : image_(std::move(other.image_)), tiles_(std::move(other.tiles_)), pool_(other.pool_) {
    // The source's tile list is cleared so that its destructor never gives a slot back to the pool
    // a second time; the source keeps its pool pointer.
    other.tiles_.clear();
}

UndoTiles& UndoTiles::operator=(UndoTiles&& other) noexcept {
    if (this != &other) {
        Clear();
        image_ = std::move(other.image_);
        tiles_ = std::move(other.tiles_);
        other.tiles_.clear();
        pool_ = other.pool_;
    }
    return *this;
}

void UndoTiles::Clear() noexcept {
    if (pool_)
        for (Tile& t : tiles_) pool_->Give(t.pixels);
    tiles_.clear();
    image_.reset();
}

void UndoTiles::Save(SxImageRgbaBytes* image, const SxPixelSpan& span, const SxImageRgbaBytes& paint) {
    Clear();
    if (!pool_) throw std::bad_alloc();  // nowhere to keep them
    UndoTilePool& pool = *pool_;
    std::vector<Tile>& tiles = tiles_;
    if (image && image->pixels && !span.IsEmpty()) {
        // The span is clipped to both the image and paint, in inclusive pixel coordinates; a span
        // wholly outside them leaves nothing kept.
        const int x1 = std::min({span.x1, image->width - 1, paint.width - 1});
        const int y1 = std::min({span.y1, image->height - 1, paint.height - 1});
        const int x0 = std::max(span.x0, 0), y0 = std::max(span.y0, 0);
        if (x1 < x0 || y1 < y0) return;
        // Reserves one entry for each grid tile the clipped span touches, so push_back below
        // cannot throw after a slot was taken. For example, x 100..300 touches grid columns 0, 1
        // and 2 and y 0..127 touches one row, giving 3 entries.
        tiles.reserve(size_t(x1 / kTileSize - x0 / kTileSize + 1) * size_t(y1 / kTileSize - y0 / kTileSize + 1));
        // The loops start on the grid line at or before the span, and each tile is cut to the
        // span. With tx = 0 and x0 = 100, t.x is 100 and the width is min(127, x1) - 100 + 1 = 28
        // when x1 is at least 127.
        for (int ty = y0 / kTileSize * kTileSize; ty <= y1; ty += kTileSize) {
            for (int tx = x0 / kTileSize * kTileSize; tx <= x1; tx += kTileSize) {
                Tile t;
                t.x = std::max(tx, x0);
                t.y = std::max(ty, y0);
                t.width = std::min(tx + kTileSize - 1, x1) - t.x + 1;
                t.height = std::min(ty + kTileSize - 1, y1) - t.y + 1;
                if (!AnyPaint(paint, t.x, t.x + t.width - 1, t.y, t.y + t.height - 1)) continue;
                try {
                    t.pixels = pool.Take();
                } catch (const std::bad_alloc&) {
                    Clear();
                    throw;
                }
                // The slot holds the tile's rows packed at t.width pixels each, not at the
                // kTileSize stride.
                for (int row = 0; row < t.height; ++row)
                    std::memcpy(static_cast<void*>(t.pixels + size_t(row) * size_t(t.width)),
                                image->GetRow(t.y + row) + t.x, size_t(t.width) * 4);
                tiles.push_back(t);  // within the room reserved
            }
        }
    }
    // The image is referenced only when some tile was kept, so a stroke that left no paint holds
    // no image.
    if (!tiles_.empty()) image_ = LayerImageRef::Share(image);
}

void UndoTiles::Prepare() {
    if (image_ && !tiles_.empty() && image_->PixelsShared()) image_->UnsharePixels();
}

void UndoTiles::Exchange() noexcept {
    SxImageRgbaBytes* image = image_.get();
    if (!image || !image->pixels) return;
    // This scratch row for the three-copy swap is kTileSize pixels, the widest a tile can be. Each
    // Exchange swaps back what the previous one swapped.
    SxRgbaBytes kept[kTileSize];
    for (Tile& t : tiles_) {
        if (t.x + t.width > image->width || t.y + t.height > image->height) continue;  // never: the size is fixed
        const size_t bytes = size_t(t.width) * 4;
        for (int row = 0; row < t.height; ++row) {
            SxRgbaBytes* mine = t.pixels + size_t(row) * size_t(t.width);
            SxRgbaBytes* theirs = image->GetRow(t.y + row) + t.x;
            std::memcpy(static_cast<void*>(kept), theirs, bytes);
            std::memcpy(static_cast<void*>(theirs), mine, bytes);
            std::memcpy(static_cast<void*>(mine), kept, bytes);
        }
    }
}

bool UndoTiles::Bounds(SxRect* bounds) const {
    if (tiles_.empty()) return false;
    int x0 = tiles_[0].x, y0 = tiles_[0].y, x1 = x0, y1 = y0;
    for (const Tile& t : tiles_) {
        x0 = std::min(x0, t.x);
        y0 = std::min(y0, t.y);
        x1 = std::max(x1, t.x + t.width - 1);
        y1 = std::max(y1, t.y + t.height - 1);
    }
    *bounds = SxRect(float(x0), float(y0), float(x1), float(y1));
    return true;
}

int64_t UndoTiles::byteCount() const {
    int64_t bytes = 0;
    for (const Tile& t : tiles_) bytes += int64_t(t.width) * t.height * 4;
    return bytes;
}

// ---- History ----

UndoHistory::UndoHistory() {
    // Record trims the states to at most kMaxStates - 1 before appending, so this reserve lets its
    // push_back calls run without allocating, which keeps Record noexcept.
    states_.reserve(kMaxStates + 1);
    changes_.reserve(kMaxStates + 1);
}

// Only an image held by this state's entry alone (reference count 1) hands its pixel buffer to
// reclaim. The entries' references themselves go when the vector erases the state.
void UndoHistory::Drop(State& state, SxPixelStock* reclaim) noexcept {
    if (!reclaim) return;
    for (UndoLayerData& entry : state)
        if (entry.image && entry.image->GetRefCount() == 1) entry.image->GivePixelsTo(*reclaim);
}

void UndoHistory::Record(State state, SxPixelStock* reclaim) noexcept { Record(std::move(state), UndoTiles(), reclaim); }

void UndoHistory::Record(State state, UndoTiles change, SxPixelStock* reclaim) noexcept {
    // The tiles of the dropped states go first: an image they alone hold
    // would otherwise not count as held by a dropped state alone.
    if (clean_ > current_) clean_ = -1;  // the saved state is among those dropped
    changes_.erase(changes_.begin() + (current_ + 1), changes_.end());
    for (size_t i = size_t(current_ + 1); i < states_.size(); ++i) Drop(states_[i], reclaim);
    states_.erase(states_.begin() + (current_ + 1), states_.end());  // no redo remains
    // This is reached with six states, the current one last. State 0 is dropped and the change
    // into the new oldest state is cleared. current becomes 4, and the clean mark moves down one
    // or is lost when it was on state 0.
    if (current_ >= kMaxStates - 1) {
        changes_.erase(changes_.begin());
        changes_.front() = UndoTiles();  // nothing lies before the oldest state now
        Drop(states_.front(), reclaim);
        states_.erase(states_.begin());
        current_ = int(states_.size()) - 1;
        clean_ = clean_ > 0 ? clean_ - 1 : -1;
    }
    if (states_.empty()) change = UndoTiles();  // the first state has nothing to undo
    states_.push_back(std::move(state));  // within the reserved room
    changes_.push_back(std::move(change));
    current_ = int(states_.size()) - 1;
}

int UndoHistory::UndoTarget() const {
    if (states_.empty()) return -1;
    // Current 3 gives 2; current 0 gives 0, which equals current, so the result is -1.
    const int target = current_ > 0 ? std::min(current_ - 1, count() - 1) : 0;
    return target == current_ ? -1 : target;
}

int UndoHistory::RedoTarget() const {
    // Current 2 in a history of 5 gives 3. Current 4 of 5 is clamped to 4, which equals current,
    // so the result is -1.
    const int target = current_ + 1 >= 0 ? std::min(current_ + 1, count() - 1) : 0;
    return target == current_ || target < 0 ? -1 : target;
}

template <class Changes, class Step>
void UndoHistory::ForEachStep(Changes& changes, int current, int index, Step step) {
    // changes[i] leads into state i. Moving back from 4 to 1 applies changes 4, 3 and 2, and
    // moving forward from 1 to 4 applies changes 2, 3 and 4.
    if (index < 0 || index >= int(changes.size()) || current < 0) return;
    for (int i = current; i > index; --i) step(changes[size_t(i)]);           // back: undo the strokes
    for (int i = current + 1; i <= index; ++i) step(changes[size_t(i)]);      // forward: do them again
}

void UndoHistory::PrepareMove(int index) {
    // Prepares exactly the steps MoveTo will exchange, so every image that MoveTo swaps with has
    // pixels of its own first.
    ForEachStep(changes_, current_, index, [](UndoTiles& change) { change.Prepare(); });
}

void UndoHistory::MoveTo(int index) noexcept {
    if (index < 0 || index >= count()) return;
    ForEachStep(changes_, current_, index, [](UndoTiles& change) { change.Exchange(); });
    current_ = index;
}

bool UndoHistory::StrokeArea(int index, SxRect* area) const {
    if (index < 0 || index >= count() || current_ < 0 || index == current_ || !area) return false;
    // A step whose tiles are empty makes the whole result false, though the union of the other
    // steps is still written to *area.
    bool strokes = true, any = false;
    ForEachStep(changes_, current_, index, [&](const UndoTiles& change) {
        SxRect bounds;
        if (!change.Bounds(&bounds)) {
            strokes = false;  // another change: its state may differ anywhere
        } else if (any) {
            area->Union(bounds);
        } else {
            *area = bounds;
            any = true;
        }
    });
    return strokes && any;
}

void UndoHistory::Reset() noexcept {
    current_ = -1;
    clean_ = -1;
    changes_.clear();
    states_.clear();
}

int UndoHistory::ReferencesTo(const SxImageRgbaBytes* image) const {
    if (!image) return 0;
    int n = 0;
    for (const State& state : states_)
        for (const UndoLayerData& entry : state) n += entry.image.get() == image;
    for (const UndoTiles& change : changes_) n += change.image() == image;
    return n;
}

int64_t UndoHistory::TileBytes() const {
    int64_t bytes = 0;
    for (const UndoTiles& change : changes_) bytes += change.byteCount();
    return bytes;
}
