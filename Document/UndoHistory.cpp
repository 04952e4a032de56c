// The undo history: six snapshots at most, redo states discarded by a new one.

#include "Document/UndoHistory.h"

#include <algorithm>

UndoHistory::UndoHistory() { states_.reserve(kMaxStates + 1); }

void UndoHistory::Drop(State& state, SxPixelStock* reclaim) noexcept {
    if (!reclaim) return;
    for (UndoLayerData& entry : state)
        if (entry.image && entry.image->GetRefCount() == 1) entry.image->GivePixelsTo(*reclaim);
}

void UndoHistory::Record(State state, SxPixelStock* reclaim) noexcept {
    for (size_t i = size_t(current_ + 1); i < states_.size(); ++i) Drop(states_[i], reclaim);
    states_.erase(states_.begin() + (current_ + 1), states_.end());  // no redo remains
    if (current_ >= kMaxStates - 1) {
        Drop(states_.front(), reclaim);
        states_.erase(states_.begin());
        current_ = int(states_.size()) - 1;
    }
    states_.push_back(std::move(state));  // within the reserved room
    current_ = int(states_.size()) - 1;
}

int UndoHistory::UndoTarget() const {
    if (states_.empty()) return -1;
    const int target = current_ > 0 ? std::min(current_ - 1, count() - 1) : 0;
    return target == current_ ? -1 : target;
}

int UndoHistory::RedoTarget() const {
    const int target = current_ + 1 >= 0 ? std::min(current_ + 1, count() - 1) : 0;
    return target == current_ || target < 0 ? -1 : target;
}

void UndoHistory::MoveTo(int index) {
    if (index >= 0 && index < count()) current_ = index;
}

void UndoHistory::Reset() noexcept {
    current_ = -1;
    states_.clear();
}
