#pragma once
// Process-wide file-write faults for tests of code that writes files through
// SxPlatform::WriteFileAtomically, also on other threads. One at a time.

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "Foundation/SxFiles.h"

// Makes every write fail at `step` with the errno value `error` while it lives.
class FailingWrites {
public:
    FailingWrites(SxPlatform::WriteStep step, int error) {
        step_ = step;
        error_ = error;
        previous_ = SxPlatform::SetWriteFault(&Fault);
    }
    ~FailingWrites() { SxPlatform::SetWriteFault(previous_); }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    static int Fault(SxPlatform::WriteStep step, size_t) { return step == step_ ? error_ : 0; }
    static inline SxPlatform::WriteStep step_ = SxPlatform::WriteStep::Create;
    static inline int error_ = 0;
    SxPlatform::WriteFault previous_;
};

// Holds every write at its start until Open() or the end of its life;
// waiting() counts the writes that have reached it.
class HeldWrites {
public:
    HeldWrites() {
        open_ = false;
        waiting_ = 0;
        previous_ = SxPlatform::SetWriteFault(&Wait);
    }
    ~HeldWrites() {
        Open();
        SxPlatform::SetWriteFault(previous_);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    static void Open() { open_ = true; }
    static int waiting() { return waiting_; }

private:
    static int Wait(SxPlatform::WriteStep step, size_t) {
        if (step == SxPlatform::WriteStep::Create) {
            ++waiting_;
            while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    static inline std::atomic<bool> open_{true};
    static inline std::atomic<int> waiting_{0};
    SxPlatform::WriteFault previous_;
};

// Makes every write throw std::bad_alloc before it makes its file while it
// lives: an allocation on the way to the file (an encoder's buffer, the
// writer's own) that finds no memory.
class WritesOutOfMemory {
public:
    WritesOutOfMemory() { previous_ = SxPlatform::SetWriteFault(&Fault); }
    ~WritesOutOfMemory() { SxPlatform::SetWriteFault(previous_); }
    WritesOutOfMemory(const WritesOutOfMemory&) = delete;
    WritesOutOfMemory& operator=(const WritesOutOfMemory&) = delete;

private:
    static int Fault(SxPlatform::WriteStep step, size_t) {
        if (step == SxPlatform::WriteStep::Create) throw std::bad_alloc();
        return 0;
    }
    SxPlatform::WriteFault previous_;
};
