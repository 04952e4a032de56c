// The one source every decoder reads a picture through, over memory and over
// an open file (whose first bytes are held apart, as the open reads them):
// pieces across the head's and the window's ends, reads at and after the
// end, the limit of what can matter, a read that fails, and the budget.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Formats/SxPictureSource.h"
#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"

namespace {

// Bytes that differ from their neighbours, so that a piece from the wrong
// place shows.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    // The byte is i * 131 plus i / 251, kept to its low eight bits; the first term alone repeats
    // every 256 bytes, and the second shifts each later run. For example, byte 0 is 0 while byte
    // 256 is (33536 + 1) & 0xFF = 1.
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

constexpr size_t kHead = kSxPictureHeadBytes;
constexpr size_t kPiece = SxPictureSource::kPieceBytes;

// A source over the bytes, in memory or in a file of a scratch folder.
class Sources {
public:
    // The same bytes go into a file at once, so that the memory and file sources of one test read
    // identical content.
    explicit Sources(std::string bytes) : bytes_(std::move(bytes)) { folder_.Write("picture", bytes_); }
    const std::string& bytes() const { return bytes_; }
    std::string path() const { return folder_.File("picture"); }

    // A memory source is built straight over bytes_, and the budget test checks that its whole
    // view points into bytes_, so this object must outlive the source.
    std::unique_ptr<SxPictureSource> Make(bool fromFile, uint64_t budget = kSxDecodeBudgetBytes) {
        if (!fromFile) return std::make_unique<SxPictureSource>(bytes_, budget);
        // The head and the open file stay in read_, because the file source is built over them; a
        // later file Make replaces read_, so only the newest file source should still be read.
        read_ = SxPlatform::ReadFileHead(path(), SxPlatform::kMaxReadFileBytes, kSxPictureHeadBytes);
        EXPECT_TRUE(read_.file);
        return std::make_unique<SxPictureSource>(*read_.file, read_.head, budget);
    }

private:
    std::string bytes_;
    ScratchFolder folder_;
    SxPlatform::FileHeadRead read_;
};

// The parameter is true for a file source and false for a memory one.
class PictureSourceTest : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, PictureSourceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

// A refused piece prints as "(null)", so the failing expectation shows a refusal rather than an
// empty string.
std::string PieceAt(SxPictureSource& source, uint64_t at, size_t count) {
    const unsigned char* p = source.At(at, count);
    return p ? std::string(reinterpret_cast<const char*>(p), count) : std::string("(null)");
}

TEST_P(PictureSourceTest, PiecesAreTheBytesWhereverTheyLie) {
    Sources sources(Pattern(kHead + 5 * kPiece + 123));
    const std::string& bytes = sources.bytes();
    std::unique_ptr<SxPictureSource> source = sources.Make(GetParam());
    ASSERT_EQ(source->size(), bytes.size());
    EXPECT_EQ(source->head(), std::string_view(bytes).substr(0, kHead));
    // Only a source over memory offers the bytes as one view.
    EXPECT_EQ(source->Memory().has_value(), !GetParam());
    struct Case {
        const char* what;
        uint64_t at;
        size_t count;
    };
    // The offsets straddle the end of the head and of a piece-sized window, and one goes back
    // behind a window already used, so a stale window would give wrong bytes.
    const Case cases[] = {
        {"inside the head", 100, 16},
        {"across the head's end", kHead - 10, kPiece},
        {"after the head", kHead + 7, 64},
        {"in the same window", kHead + 1000, 4},
        {"across the window's end", kHead + 2 * kPiece - 3, 16},
        {"back before the window", kHead - 1, 2},
        {"a whole piece far on", kHead + 3 * kPiece + 5, kPiece},
        {"the last bytes", bytes.size() - 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PieceAt(*source, c.at, c.count), bytes.substr(c.at, c.count)) << c.what;
    }
    // At gives a pointer only when all count bytes lie before the end and count is at most one
    // piece.
    EXPECT_EQ(source->At(bytes.size() - 3, 4), nullptr) << "running past the end";
    EXPECT_EQ(source->At(bytes.size(), 1), nullptr) << "at the end";
    EXPECT_EQ(source->At(bytes.size() + 10, 1), nullptr) << "past the end";
    EXPECT_EQ(source->At(0, kPiece + 1), nullptr) << "more than a piece";
    // A refusal leaves the source as it was, so later pieces still come.
    EXPECT_EQ(PieceAt(*source, 3, 5), bytes.substr(3, 5)) << "after a refusal";
}

TEST_P(PictureSourceTest, ReadsStopAtTheEnd) {
    Sources sources(Pattern(kHead + 1000));
    const std::string& bytes = sources.bytes();
    std::unique_ptr<SxPictureSource> source = sources.Make(GetParam());
    std::string out(4000, '\0');
    EXPECT_EQ(source->ReadAt(kHead - 500, out.data(), 1000), 1000);
    EXPECT_EQ(out.substr(0, 1000), bytes.substr(kHead - 500, 1000));
    // A read running past the end is cut there: 300 of the 4000 bytes asked for.
    EXPECT_EQ(source->ReadAt(bytes.size() - 300, out.data(), 4000), 300);
    EXPECT_EQ(out.substr(0, 300), bytes.substr(bytes.size() - 300));
    EXPECT_EQ(source->ReadAt(bytes.size(), out.data(), 10), 0);
    EXPECT_EQ(source->ReadAt(bytes.size() + 1, out.data(), 10), 0);
    // An offset this close to the largest value, where offset plus count would wrap, still reads
    // nothing.
    EXPECT_EQ(source->ReadAt(UINT64_MAX - 2, out.data(), 10), 0);
}

TEST_P(PictureSourceTest, NothingPastTheLimitIsRead) {
    Sources sources(Pattern(kHead + 3 * kPiece));
    const std::string& bytes = sources.bytes();
    // One limit falls beyond the head and the other inside it, where head() must shrink to the
    // limit as well.
    const uint64_t limits[] = {kHead + kPiece + 17, 1000};  // past the head, inside it
    for (uint64_t limit : limits) {
        std::unique_ptr<SxPictureSource> source = sources.Make(GetParam());
        // A window cached before the limit reaches past it, and after LimitTo it must still not be
        // handed out.
        source->At(limit - 8, 16);  // a window that reaches past the limit, looked at before it
        source->LimitTo(limit);
        source->LimitTo(limit + 100);  // a limit never grows
        EXPECT_EQ(source->size(), limit);
        EXPECT_EQ(source->head(), std::string_view(bytes).substr(0, std::min<uint64_t>(limit, kHead)));
        EXPECT_EQ(source->At(limit - 8, 16), nullptr) << limit;
        // Everything before the limit stays readable: here the last 8 bytes, and ReadAt gives 8 of
        // the 64 asked.
        EXPECT_EQ(PieceAt(*source, limit - 8, 8), bytes.substr(limit - 8, 8)) << limit;
        std::string out(64, '\0');
        EXPECT_EQ(source->ReadAt(limit - 8, out.data(), 64), 8) << limit;
        const SxSourceBytes all = source->Bytes();
        ASSERT_TRUE(all) << limit;
        EXPECT_EQ(all.view(), std::string_view(bytes).substr(0, limit));
        if (const std::optional<std::string_view> memory = source->Memory()) {
            EXPECT_EQ(memory->size(), limit);
        }
    }
}

TEST_P(PictureSourceTest, OneRunOfBytesComesFromTheBudgetOnlyForAFile) {
    Sources sources(Pattern(kHead + 4000));
    const std::string& bytes = sources.bytes();
    const uint64_t budget = 1 << 20;
    std::unique_ptr<SxPictureSource> source = sources.Make(GetParam(), budget);
    {
        // A run within the head is a view of it and takes nothing from the budget.
        const SxSourceBytes head = source->Bytes(100);
        ASSERT_TRUE(head);
        EXPECT_EQ(head.view(), std::string_view(bytes).substr(0, 100));
        EXPECT_EQ(source->budget().left(), budget) << "the head is a view";
    }
    {
        // For a file the whole run is a copy that holds size() bytes of the budget while it lives;
        // when it goes, at the end of this block, they come back.
        const SxSourceBytes all = source->Bytes();
        ASSERT_TRUE(all);
        EXPECT_EQ(all.view(), bytes);
        if (GetParam()) {
            EXPECT_EQ(source->budget().left(), budget - bytes.size());
        } else {
            EXPECT_EQ(all.view().data(), bytes.data()) << "memory is not copied";
            EXPECT_EQ(source->budget().left(), budget);
        }
    }
    EXPECT_EQ(source->budget().left(), budget) << "given back";

    // A budget of kHead bytes is smaller than the file's kHead + 4000, so the file's copy is
    // refused as TooLarge and takes nothing; memory needs no copy and succeeds.
    std::unique_ptr<SxPictureSource> small = sources.Make(GetParam(), kHead);
    const SxSourceBytes over = small->Bytes();
    if (GetParam()) {
        EXPECT_FALSE(over);
        EXPECT_EQ(over.error(), SxPictureError::TooLarge);
        EXPECT_TRUE(over.view().empty());
        EXPECT_EQ(small->budget().left(), kHead);
    } else {
        EXPECT_TRUE(over);
    }
}

TEST(PictureSourceFile, AFileThatShrankUnderTheSourceFailsToRead) {
    Sources sources(Pattern(kHead + 3 * kPiece));
    std::unique_ptr<SxPictureSource> source = sources.Make(true);
    // The file is cut to kHead + kPiece while the source still believes it holds kHead + 3 *
    // kPiece.
    ASSERT_EQ(::truncate(sources.path().c_str(), kHead + kPiece), 0);
    std::string out(kPiece, '\0');
    // A read across the new end gives -1, a failure, rather than the few bytes that remain.
    EXPECT_EQ(source->ReadAt(kHead + kPiece - 10, out.data(), 100), -1);
    EXPECT_EQ(source->At(kHead + 2 * kPiece, 16), nullptr);
    const SxSourceBytes all = source->Bytes();
    EXPECT_FALSE(all);
    EXPECT_EQ(all.error(), SxPictureError::Unreadable);
    EXPECT_EQ(source->budget().left(), kSxDecodeBudgetBytes) << "the failed copy's buffer is given back";
    // What is still there reads as before.
    EXPECT_EQ(source->ReadAt(kHead + 10, out.data(), 100), 100);
    EXPECT_EQ(out.substr(0, 100), sources.bytes().substr(kHead + 10, 100));
    EXPECT_NE(source->At(5, 16), nullptr);
}

// Take is all or nothing, Take(0) succeeds even with nothing left, and Give adds back what it is
// given.
TEST(DecodeBudget, TakesWhatIsLeftAndGetsItBack) {
    SxDecodeBudget budget(1000);
    EXPECT_TRUE(budget.Take(600));
    EXPECT_EQ(budget.left(), 400u);
    EXPECT_FALSE(budget.Take(401));
    EXPECT_EQ(budget.left(), 400u) << "a refused take takes nothing";
    EXPECT_TRUE(budget.Take(400));
    EXPECT_EQ(budget.left(), 0u);
    EXPECT_TRUE(budget.Take(0));
    budget.Give(1000);
    EXPECT_EQ(budget.left(), 1000u);
}

TEST(DecodeBudget, BuffersHoldTheirShareUntilTheyGo) {
    SxDecodeBudget budget(4096);
    // The share is count times the element size: 600 * 4 = 2400 bytes, leaving 1696.
    SxBudgetBuffer<uint32_t> rows = SxTakeBuffer<uint32_t>(budget, 600);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows.size(), 600u);
    EXPECT_EQ(budget.left(), 4096u - 2400u);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows.data()[i], 0u) << "zeroed";

    // 500 * 4 = 2000 bytes is more than the 1696 left, so the buffer is empty and nothing is
    // taken.
    const SxBudgetBuffer<uint32_t> over = SxTakeBuffer<uint32_t>(budget, 500);
    EXPECT_FALSE(over);
    EXPECT_EQ(over.data(), nullptr);
    EXPECT_EQ(over.size(), 0u);
    EXPECT_EQ(budget.left(), 4096u - 2400u);
    // SIZE_MAX / 2 elements of 4 bytes overflow size_t, and the take is refused instead of
    // wrapping to a small size.
    EXPECT_FALSE(SxTakeBuffer<uint32_t>(budget, SIZE_MAX / 2)) << "a count whose bytes overflow";
    // A buffer of zero elements counts as false.
    EXPECT_FALSE(SxTakeBuffer<char>(budget, 0));

    SxBudgetBuffer<uint32_t> moved = std::move(rows);
    EXPECT_FALSE(rows);  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_EQ(budget.left(), 4096u - 2400u) << "a move keeps the share";
    SxBudgetBuffer<uint32_t> other = SxTakeBuffer<uint32_t>(budget, 100);
    ASSERT_TRUE(other);
    // Assigning over other gives its 400 bytes back while moved's 2400 stay taken, so left is 1696
    // again.
    other = std::move(moved);
    EXPECT_EQ(budget.left(), 4096u - 2400u) << "the buffer replaced gives its share back";
    // Assigning an empty buffer gives back the last 2400 bytes, and the whole 4096 is left.
    other = SxBudgetBuffer<uint32_t>();
    EXPECT_EQ(budget.left(), 4096u);

    // The system's refusal takes nothing from the budget.
    SxDecodeBudget large(uint64_t(1) << 40);
    // 2^39 bytes fits a budget of 2^40, so any failure here is the allocation's, and the budget
    // must stay whole.
    EXPECT_FALSE(SxTakeBuffer<char>(large, size_t(1) << 39));
    EXPECT_EQ(large.left(), uint64_t(1) << 40);
}

}  // namespace
