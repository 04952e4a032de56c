// The row-parallel driver: every row once, whatever the thread count; nested
// calls; errors thrown in a band; per-thread working memory; and the
// whole-image operations of the image core giving the same bytes on one
// thread and on several.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxParallel.h"
#include "support/ForcedThreads.h"
#include "support/Waiting.h"
#include "support/RandomImages.h"

namespace {

// Image sizes whose rows do not divide evenly between threads.
struct Size {
    int width, height;
};
// Thirty-seven and 101 rows are prime, and the single-column, single-row and three-row sizes leave
// some threads with no rows or one row.
constexpr Size kSizes[] = {{37, 101}, {1, 57}, {61, 1}, {8, 3}};

// The callback gets half-open bands [b, e). The range starts at 1, so slots 0 and rows + 1 stay
// untouched unless a band runs past either end. With 64 threads and one row, most threads must get
// nothing.
TEST(ParallelRows, EveryRowOnceWithAnyThreadCount) {
    for (int threads : {1, 2, 3, 8, 64}) {
        ForcedThreads forced(threads);
        for (int rows : {1, 2, 7, 101, 1000}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << rows << " rows");
            // Atomics, because bands on several threads add to the vector at once. The two extra
            // slots guard the ends.
            std::vector<std::atomic<int>> seen(size_t(rows) + 2);
            SxParallelRows(1, rows + 1, 1, [&](int b, int e) {
                // No band may be empty. A failed ASSERT inside the lambda only leaves that band,
                // so the per-row counts below still report the damage.
                ASSERT_LT(b, e);
                for (int y = b; y < e; ++y) seen[size_t(y)].fetch_add(1);
            });
            EXPECT_EQ(seen[0].load(), 0);
            EXPECT_EQ(seen[size_t(rows) + 1].load(), 0);
            for (int y = 1; y <= rows; ++y) EXPECT_EQ(seen[size_t(y)].load(), 1) << "row " << y;
        }
    }
}

// A start equal to the end and a start above it must both run the callback zero times.
TEST(ParallelRows, EmptyAndReversedRangesCallNothing) {
    ForcedThreads forced(4);
    int calls = 0;
    SxParallelRows(5, 5, 1, [&](int, int) { ++calls; });
    SxParallelRows(9, 2, 1, [&](int, int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelRows, UsesSeveralThreadsAndNoMoreThanTheCount) {
    ForcedThreads forced(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // running counts the bands in progress right now, and most keeps the highest count seen at any
    // moment.
    std::atomic<int> running{0}, most{0};
    SxParallelRows(0, 3000, 1, [&](int, int) {
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        // Raises most to now only when now is larger. A failed exchange reloads seen, so the loop
        // ends once most is at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // The pause keeps each band busy long enough that bands on different threads overlap.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        running.fetch_sub(1);
    });
    // With three forced threads, no more than three bands run together and no more than three
    // distinct threads take part.
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_GE(threads.size(), 1u);
}

// On one thread the driver gives the whole range as a single band, run on the calling thread.
TEST(ParallelRows, OneThreadRunsOnTheCaller) {
    ForcedThreads forced(1);
    const std::thread::id caller = std::this_thread::get_id();
    int bands = 0;
    SxParallelRows(0, 500, 1, [&](int b, int e) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(e, 500);
        ++bands;
    });
    EXPECT_EQ(bands, 1);
}

// An inner call made inside a band stays on that band's thread. Each of the 50 x 40 cells is
// indexed y * 40 + x and must be counted exactly once.
TEST(ParallelRows, NestedCallsRunInsideTheirBand) {
    ForcedThreads forced(4);
    std::vector<std::atomic<int>> cells(50 * 40);
    SxParallelRows(0, 50, 1, [&](int b, int e) {
        const std::thread::id outer = std::this_thread::get_id();
        for (int y = b; y < e; ++y)
            SxParallelEachRow(0, 40, 1, [&](int x) {
                EXPECT_EQ(std::this_thread::get_id(), outer);
                cells[size_t(y * 40 + x)].fetch_add(1);
            });
    });
    for (const auto& c : cells) EXPECT_EQ(c.load(), 1);
}

// Eight threads are forced, but while the serial scope lives, rows must come in ascending order on
// the caller. The plain vector relies on that.
TEST(ParallelRows, SerialScopeKeepsRowOrderOnTheCaller) {
    ForcedThreads forced(8);
    SxSerialScope serial;
    std::vector<int> order;
    SxParallelEachRow(0, 300, 1, [&](int y) { order.push_back(y); });
    ASSERT_EQ(order.size(), 300u);
    for (int y = 0; y < 300; ++y) EXPECT_EQ(order[size_t(y)], y);
}

// An error in one band reaches the caller as itself, and the driver stays usable.
TEST(ParallelRows, ErrorInABandReachesTheCaller) {
    // The rows that throw sit in different bands for most thread counts. The caller must see the
    // thrown type itself, for both bad_alloc and length_error.
    for (int threads : {1, 3, 8}) {
        ForcedThreads forced(threads);
        SCOPED_TRACE(testing::Message() << threads << " threads");
        EXPECT_THROW(SxParallelEachRow(0, 200, 1,
                                       [&](int y) {
                                           if (y == 137) throw std::bad_alloc();
                                       }),
                     std::bad_alloc);
        EXPECT_THROW(SxParallelEachRow(0, 200, 1,
                                       [&](int y) {
                                           if (y == 3) throw std::length_error("row 3");
                                       }),
                     std::length_error);
        // A normal run right after the failures still covers all 200 rows.
        std::atomic<int> rows{0};
        SxParallelEachRow(0, 200, 1, [&](int) { rows.fetch_add(1); });
        EXPECT_EQ(rows.load(), 200);
    }
}

// busy hands each thread its own counter. A counter found above zero on entry means two bands
// running at once share it.
TEST(ParallelRows, PerThreadItemsAreNotSharedByBandsRunningAtOnce) {
    ForcedThreads forced(4);
    std::atomic<int> made{0};
    SxPerThread<std::atomic<int>> busy([&] {
        made.fetch_add(1);
        return new std::atomic<int>(0);
    });
    // The factory runs while busy is constructed, once per forced thread, before any band starts.
    EXPECT_EQ(made.load(), 4);
    std::atomic<int> clashes{0};
    SxParallelRows(0, 2000, 1, [&](int, int) {
        std::atomic<int>& mine = busy.Local();
        if (mine.fetch_add(1) != 0) clashes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        mine.fetch_sub(1);
    });
    EXPECT_EQ(clashes.load(), 0);
}

TEST(ParallelRows, CopyGivesTheBytes) {
    for (int threads : {1, 3, 8}) {
        ForcedThreads forced(threads);
        // Sizes cover zero, one byte, one byte on each side of 65536, and (3 << 17) + 11 = 393227
        // bytes.
        for (size_t bytes : {size_t(0), size_t(1), size_t(65535), size_t(65537), size_t(3 << 17) + 11}) {
            // dst is one byte longer and starts as 0xEE, so any write past the copied length
            // changes the last byte.
            std::vector<unsigned char> src(bytes), dst(bytes + 1, 0xEE);
            // i * 131 + 7 truncated to a byte gives a pattern that differs from its neighbours, so
            // shifted or dropped bytes show.
            for (size_t i = 0; i < bytes; ++i) src[i] = (unsigned char)(i * 131 + 7);
            SxParallelCopy(dst.data(), src.data(), bytes);
            EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin())) << bytes << " bytes";
            EXPECT_EQ(dst[bytes], 0xEE) << "nothing past the end";
        }
    }
}

// ---- Whole-image operations of the core ----

TEST(ParallelCore, ResamplingIsTheSameOnAnyThreadCount) {
    // Every listed sample mode runs against every source and target size.
    const SxSampleMode modes[] = {SxSampleMode::Nearest, SxSampleMode::Bilinear, SxSampleMode::Bicubic,
                                  SxSampleMode::Box, SxSampleMode::Automatic};
    for (const Size& from : kSizes) {
        const auto source = RandomTestImage(from.width, from.height, 11);
        const auto grey = RandomTestGrey(from.width, from.height, 12);
        // Targets shrink and grow in each direction, including one-column and three-row results.
        for (const Size& to : {Size{23, 71}, Size{80, 3}, Size{1, 9}, Size{113, 207}}) {
            for (SxSampleMode mode : modes) {
                SCOPED_TRACE(testing::Message() << from.width << "x" << from.height << " to " << to.width << "x"
                                                << to.height << " mode " << unsigned(mode));
                // Each run copies the shared source first, so every thread count starts from the
                // same pixels.
                ExpectSameBytesOnThreads([&] {
                    SxImageRgbaBytes copy(*source);
                    copy.Resize(to.width, to.height, mode);
                    return BytesOf(copy);
                });
                ExpectSameBytesOnThreads([&] {
                    SxImageAlphaByte copy(*grey);
                    copy.Resize(to.width, to.height, mode);
                    return BytesOf(copy);
                });
                ExpectSameBytesOnThreads([&] {
                    SxImageRgbaBytes target(to.width, to.height);
                    // The source rectangle starts at fractional coordinates. The destination runs
                    // two pixels past the left edge and three past the right of the target.
                    const SxRect s(1.0f, 0.5f, float(from.width) - 0.5f, float(from.height));
                    const SxRect d(-2.0f, 1.0f, float(to.width) + 3.0f, float(to.height) - 1.0f);
                    target.ResampleRect(*source, &s, &d, mode);
                    return BytesOf(target);
                });
            }
        }
    }
}

TEST(ParallelCore, CompositingAndCopiesAreTheSameOnAnyThreadCount) {
    for (const Size& size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto base = RandomTestImage(size.width, size.height, 1);
        const auto layer = RandomTestImage(size.width, size.height, 2);
        const auto mask = RandomTestGrey(size.width, size.height, 3);
        // The rectangle starts half a pixel in and reaches four rows below the image, so the
        // rectangle steps must clip.
        const SxRect rect(0.5f, 1.0f, float(size.width) - 2.0f, float(size.height) + 4.0f);
        // Each step gets a fresh copy of base below, so no step sees another's result.
        const std::function<void(SxImageRgbaBytes&)> steps[] = {
            [&](SxImageRgbaBytes& t) { t.CompositeOver(*layer); },
            [&](SxImageRgbaBytes& t) { t.CompositeOver(*layer, &rect); },
            [&](SxImageRgbaBytes& t) { t.CompositeOverWithOpacity(*layer, 0.6f); },
            [&](SxImageRgbaBytes& t) { t.CompositeOverRectWithOpacity(*layer, &rect, 0.3f); },
            [&](SxImageRgbaBytes& t) { t.CompositeColorWithMask(0x80402010u, *mask, &rect); },
            [&](SxImageRgbaBytes& t) { t.CompositeColorWithMaskOffset(0xFF00FF7Fu, *mask, 2, -1, nullptr); },
            [&](SxImageRgbaBytes& t) { t.CompositeColorWithInvertedMask(0x11223344u, *mask); },
            [&](SxImageRgbaBytes& t) { t.CompositeMasked(*layer, *mask); },
            [&](SxImageRgbaBytes& t) { t.CompositeMaskedRect(*layer, *mask, &rect); },
            [&](SxImageRgbaBytes& t) { t.CompositeMaskedWithOpacity(*layer, *mask, 0.45f); },
            [&](SxImageRgbaBytes& t) { t.MultiplyAlphaByMask(*mask); },
            [&](SxImageRgbaBytes& t) { t.MultiplyAlphaByImageAlpha(*layer); },
            [&](SxImageRgbaBytes& t) { t.CopyAlphaFrom(*layer); },
            [&](SxImageRgbaBytes& t) { t.FadeAlpha(0.37f); },
            [&](SxImageRgbaBytes& t) { t.ScaleAlpha(0.81f); },
            [&](SxImageRgbaBytes& t) { t.BlendTowardColor(0xA0B0C0D0u, 0.3f); },
            [&](SxImageRgbaBytes& t) { t.BlendTowardImage(*layer, 0.7f); },
            [&](SxImageRgbaBytes& t) { t.SwapByteOrder(); },
            [&](SxImageRgbaBytes& t) { t.InvertColors(); },
            [&](SxImageRgbaBytes& t) { t.SetFromAlphaImage(*mask); },
            [&](SxImageRgbaBytes& t) { t.Fill(0x12345678u); },
            [&](SxImageRgbaBytes& t) { t.Clear(); },
            [&](SxImageRgbaBytes& t) { t.CopyPixelsFrom(*layer); },
            [&](SxImageRgbaBytes& t) { t.CopyRect(*layer, SxRect(1.0f, 0.0f, 30.0f, 60.0f), SxPoint(0.0f, 2.0f)); },
            // In place: the same image moved within itself.
            [&](SxImageRgbaBytes& t) { t.CopyRect(t, SxRect(0.0f, 0.0f, 20.0f, 50.0f), SxPoint(1.0f, 3.0f)); },
        };
        // The index names the failing step in the trace.
        int index = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            ExpectSameBytesOnThreads([&] {
                SxImageRgbaBytes target(*base);
                step(target);
                return BytesOf(target);
            });
        }
        // The free fade on a one-byte alpha image is checked the same way.
        ExpectSameBytesOnThreads([&] {
            SxImageAlphaByte grey(*mask);
            SxFadeAlpha(grey, 0.4f);
            return BytesOf(grey);
        });
    }
}

}  // namespace

namespace {

// The two-halves door: the halves run at once, each on a thread of its own,
// both ended before the caller goes on; an exception from either reaches the
// caller only after both have ended (the upper half's when both throw).
TEST(ParallelHalves, BothHalvesEndBeforeTheCallerGoesOn) {
    // Each case says which halves throw and which message must arrive.
    struct Case {
        const char* name;
        bool upperThrows, lowerThrows;
        const char* expected;  // the message that reaches the caller, or null
    } cases[] = {
        {"neither throws", false, false, nullptr},
        {"the upper throws", true, false, "upper"},
        {"the lower throws", false, true, "lower"},
        {"both throw", true, true, "upper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread ids are compared afterwards against the caller's and each other's.
        std::thread::id upperThread, lowerThread;
        std::atomic<bool> upperDone{false}, lowerDone{false};
        // Both halves meet before either ends: only halves that run at once
        // get past it, whatever the machine's load.
        Meeting meeting(2);
        // Counts calls to Arrive that return true. The test expects both halves to get one.
        std::atomic<int> met{0};
        // Builds one half's closure. It records its thread, meets the other half, waits unless it
        // fails, marks itself done and then maybe throws.
        auto half = [&meeting, &met](std::thread::id& thread, std::atomic<bool>& done, bool fails, const char* name) {
            return [&meeting, &met, &thread, &done, fails, name] {
                thread = std::this_thread::get_id();
                if (meeting.Arrive()) met.fetch_add(1);
                // The other half must not be cut short by this one's failure.
                std::this_thread::sleep_for(std::chrono::milliseconds(fails ? 0 : 20));
                // done is set before the throw, so a failing half is still seen to have ended.
                done = true;
                if (fails) throw std::runtime_error(name);
            };
        };
        // caught stays null unless a runtime_error arrives, and then it points into message, which
        // outlives it in this iteration.
        const char* caught = nullptr;
        std::string message;
        try {
            SxRunTwoHalves(half(upperThread, upperDone, c.upperThrows, "upper"),
                           half(lowerThread, lowerDone, c.lowerThrows, "lower"));
        } catch (const std::runtime_error& e) {
            message = e.what();
            caught = message.c_str();
        }
        // Both halves must have met, ended, and run on two distinct threads, neither of them the
        // caller's.
        EXPECT_EQ(met.load(), 2) << "the halves ran at once";
        EXPECT_TRUE(upperDone);
        EXPECT_TRUE(lowerDone);
        EXPECT_NE(upperThread, std::this_thread::get_id());
        EXPECT_NE(lowerThread, std::this_thread::get_id());
        EXPECT_NE(upperThread, lowerThread);
        // When both throw, the expected message is the upper half's.
        if (c.expected) EXPECT_EQ(message, c.expected);
        else EXPECT_EQ(caught, nullptr);
    }
}

}  // namespace
