#pragma once
// The undo history of the paint layers: snapshots of the whole layer stack
// (LayerManager::RetrieveLayersForUndo), the current one and at most five
// before it. Recording after an undo discards the states ahead of the current
// one. Dropping a state gives back every image reference it holds (its own
// copies are freed, shared images get their reference back).

#include <vector>

#include "Document/LayerData.h"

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

    // The index undo moves to: the one before the current state; -1 when
    // undo does nothing (an empty history, or the oldest state is current).
    int UndoTarget() const;
    // The index redo moves to: the one after the current state; -1 when redo
    // does nothing (an empty history, or the newest state is current).
    int RedoTarget() const;
    // Makes the state at `index` the current one (after the layer stack has
    // been rebuilt from it).
    void MoveTo(int index);

    // Drops every state; the history is then empty (current -1).
    void Reset() noexcept;

    int count() const { return int(states_.size()); }
    // Index of the state that matches the layer stack; -1 when empty.
    int current() const { return current_; }
    const State& StateAt(int index) const { return states_[size_t(index)]; }

private:
    static void Drop(State& state, SxPixelStock* reclaim) noexcept;

    std::vector<State> states_;
    int current_ = -1;
};
