#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"

namespace fs = std::filesystem;
using namespace SxPlatform;

namespace {

// Points the resource folder at a scratch folder for one test.
struct ResourceFolder : ScratchFolder {
    ResourceFolder() { SetResourceDirectory(Path()); }
    ~ResourceFolder() { SetResourceDirectory(""); }
};

mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode;
}

}  // namespace

TEST(Files, ReadWriteRoundTrip) {
    ScratchFolder folder;
    const std::string path = folder.File("a.bin");
    const std::string bytes("x\0y\xFF", 4);
    ASSERT_TRUE(WriteFileAtomically(path, bytes).ok());
    EXPECT_EQ(ReadFile(path).bytes, bytes);
    ASSERT_TRUE(WriteFileAtomically(path, "shorter").ok());
    EXPECT_EQ(ReadFile(path).bytes, "shorter");
    // Only the target is left behind, no temporary files.
    EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});

    EXPECT_FALSE(ReadFile(path, 3).status.ok());  // longer than allowed
    EXPECT_FALSE(ReadFile(folder.Path()).status.ok());  // a folder
    EXPECT_FALSE(ReadFile(folder.File("missing")).status.ok());
    const FileWriteStatus noFolder = WriteFileAtomically(folder.File("no/such/folder/x"), "x");
    EXPECT_EQ(noFolder.code, FileWriteError::Failed);
    EXPECT_EQ(noFolder.message, "No such file or directory");
    EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});

    ASSERT_TRUE(WriteFileInPlace(path, "in place").ok());
    EXPECT_EQ(ReadFile(path).bytes, "in place");
    EXPECT_TRUE(ListDirectory(folder.File("missing")).empty());
}

namespace {

// Fails one step of the atomic writer with the given errno (tests inject a
// full disk, a failing device, ...); with gNamed, the file system makes no
// unnamed files.
WriteStep gStep;
int gErrno;
size_t gAfterBytes;
bool gNamed;
int FailOneStep(WriteStep step, size_t done) {
    if (step == gStep && (step != WriteStep::Write || done >= gAfterBytes)) return gErrno;
    return gNamed && step == WriteStep::Create ? EOPNOTSUPP : 0;
}

}  // namespace

// Whatever step fails (creating the new file, a write at its start or half
// way, the flush, naming the file, the close, the rename), the old file stays
// byte for byte, nothing of the new file is left, and the reason is the
// system's own; whether the new file is written without a name or with one.
TEST(AtomicWrite, AnyFailingStepKeepsTheOldFile) {
    const std::string old("old\0contents", 12);
    const std::string fresh(3 * kFaultWriteChunk + 5, 'n');
    const struct {
        WriteStep step;
        size_t after;
        int error;
        const char* reason;
    } cases[] = {
        {WriteStep::Create, 0, EACCES, "Permission denied"},
        {WriteStep::Write, 0, ENOSPC, "No space left on device"},
        {WriteStep::Write, 2 * kFaultWriteChunk, ENOSPC, "No space left on device"},
        {WriteStep::Write, kFaultWriteChunk, EDQUOT, "Disk quota exceeded"},
        {WriteStep::Sync, 0, EIO, "Input/output error"},
        {WriteStep::Name, 0, EMLINK, "Too many links"},
        {WriteStep::Close, 0, ENOSPC, "No space left on device"},
        {WriteStep::Rename, 0, EROFS, "Read-only file system"},
    };
    for (const bool named : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.reason) + (named ? ", named" : ", unnamed"));
            ScratchFolder folder;
            const std::string path = folder.File("a.bin");
            ASSERT_TRUE(WriteFileAtomically(path, old).ok());
            gStep = c.step;
            gErrno = c.error;
            gAfterBytes = c.after;
            gNamed = named;
            SetWriteFault(&FailOneStep);
            const FileWriteStatus written = WriteFileAtomically(path, fresh);
            SetWriteFault(nullptr);
            EXPECT_EQ(written.code, FileWriteError::Failed);
            EXPECT_EQ(written.message, c.reason);
            EXPECT_TRUE(ReadFile(path).bytes == old);
            EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});
        }
        // And without a fault the same way replaces it.
        ScratchFolder folder;
        const std::string path = folder.File("a.bin");
        ASSERT_TRUE(WriteFileAtomically(path, old).ok());
        gStep = WriteStep::Release;
        gNamed = named;
        SetWriteFault(&FailOneStep);
        const FileWriteStatus written = WriteFileAtomically(path, fresh);
        SetWriteFault(nullptr);
        EXPECT_TRUE(written.ok()) << written.message;
        EXPECT_TRUE(ReadFile(path).bytes == fresh);
        EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"a.bin"});
    }
}

// The target is replaced only when it is a regular file: a link (to a file
// elsewhere, or dangling) or a pipe is refused, and a replaced file keeps its
// permissions.
TEST(AtomicWrite, RefusesLinksAndSpecialFilesAndKeepsPermissions) {
    ScratchFolder folder, outside;
    outside.Write("victim", "precious");
    ASSERT_EQ(::symlink(outside.File("victim").c_str(), folder.File("link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.File("nothing").c_str(), folder.File("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {folder.File("link"), "the file is a symbolic link"},
        {folder.File("dangling"), "the file is a symbolic link"},
        {folder.File("pipe"), "it is not a regular file"},
        {folder.Path(), "it is not a regular file"},
    };
    for (const auto& [target, reason] : refused) {
        const FileWriteStatus written = WriteFileAtomically(target, "x");
        EXPECT_EQ(written.code, FileWriteError::NotRegular) << target;
        EXPECT_EQ(written.message, reason) << target;
    }
    for (const std::string& name : {std::string(), std::string("a\0b", 3), folder.Path() + "/"}) {
        const FileWriteStatus written = WriteFileAtomically(name, "x");
        EXPECT_EQ(written.code, FileWriteError::BadName);
        EXPECT_EQ(written.message, "the name is not valid");
    }
    EXPECT_EQ(ReadFile(outside.File("victim")).bytes, "precious");
    EXPECT_FALSE(FileExists(outside.File("nothing")));

    // Also a file its owner may not write or read (the new file is named
    // through a link to it, which a user may make only to a file of their own).
    for (const mode_t mode : {mode_t(0640), mode_t(0444), mode_t(0200)}) {
        SCOPED_TRACE(mode);
        const std::string path = folder.File("kept");
        ASSERT_TRUE(WriteFileAtomically(path, "one").ok());
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const FileWriteStatus replaced = WriteFileAtomically(path, "two");
        EXPECT_TRUE(replaced.ok());
        EXPECT_EQ(replaced.message, "");
        EXPECT_EQ(ModeOf(path) & 07777, mode);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(ReadFile(path).bytes, "two");
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// Reading never waits on a pipe or a device, refuses every entry that is not a
// regular file and says why; links are followed only when allowed.
TEST(RegularFileRead, RefusesWithoutBlocking) {
    ScratchFolder folder;
    folder.Write("plain", "text");
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(folder.File("pipe").c_str(), folder.File("to-pipe").c_str()), 0);
    ASSERT_EQ(::symlink(folder.File("plain").c_str(), folder.File("to-plain").c_str()), 0);
    const struct {
        std::string path;
        Links links;
        FileError expected;
    } cases[] = {
        {folder.File("pipe"), Links::Follow, FileError::NotRegular},
        {folder.File("to-pipe"), Links::Follow, FileError::NotRegular},
        {"/dev/zero", Links::Follow, FileError::NotRegular},
        {folder.Path(), Links::Follow, FileError::NotRegular},
        {folder.File("to-plain"), Links::Refuse, FileError::NotRegular},
        {folder.File("missing"), Links::Follow, FileError::NotFound},
        {folder.File("plain/below"), Links::Follow, FileError::NotFound},
        {"", Links::Follow, FileError::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileRead read = ReadFile(c.path, kMaxReadFileBytes, c.links);
        EXPECT_EQ(read.status.code, c.expected);
        EXPECT_EQ(read.status.message, FileErrorMessage(c.expected));
        EXPECT_TRUE(read.bytes.empty());
    }
    const FileRead followed = ReadFile(folder.File("to-plain"), 100, Links::Follow);
    EXPECT_TRUE(followed.status.ok());
    EXPECT_EQ(followed.bytes, "text");
    EXPECT_EQ(ReadFile(folder.File("plain"), 3).status.code, FileError::TooLarge);
    EXPECT_STREQ(FileErrorMessage(FileError::NotRegular), "This is not a regular file.");
}

TEST(Files, TemporaryDirectoryIsPrivate) {
    const std::string dir = TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(TemporaryDirectory(), dir);
    const mode_t mode = ModeOf(dir);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 077, 0u);
}

TEST(Files, PrivateDirectoryRefusesAForeignOrOpenFolder) {
    ScratchFolder base;
    const std::string stable = base.File("velora-" + std::to_string(::geteuid()));

    // Made fresh: the stable name, mode 0700.
    EXPECT_EQ(MakePrivateDirectory(base.Path()), stable);
    EXPECT_EQ(ModeOf(stable) & 0777, 0700u);
    EXPECT_EQ(MakePrivateDirectory(base.Path() + "/"), stable);

    // Someone opened it up: a fresh private folder instead.
    ASSERT_EQ(::chmod(stable.c_str(), 0777), 0);
    const std::string other = MakePrivateDirectory(base.Path());
    EXPECT_NE(other, stable);
    EXPECT_EQ(ModeOf(other) & 0777, 0700u);

    // The name is a link to somewhere else: not followed.
    fs::remove_all(stable);
    ScratchFolder elsewhere;
    ASSERT_EQ(::chmod(elsewhere.Path().c_str(), 0700), 0);
    fs::create_directory_symlink(elsewhere.Path(), stable);
    const std::string third = MakePrivateDirectory(base.Path());
    EXPECT_NE(third, stable);
    EXPECT_TRUE(S_ISDIR(ModeOf(third)));
}

TEST(Files, PlainFileNames) {
    for (const char* ok : {"x", "photo.img", ".hidden", "a..b"}) EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "../x"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

TEST(ResourceFolder, LookupOrder) {
    ResourceFolder root;
    root.Write("top.png", "t");
    root.Write("Overlays/grunge.png", "g");
    ScratchFolder outside;
    outside.Write("abs.png", "a");

    EXPECT_EQ(ResourceDirectory(), root.Path());
    EXPECT_EQ(FindResourceFile("top.png"), root.File("top.png"));
    EXPECT_EQ(FindResourceFile("Overlays/grunge.png"), root.File("Overlays/grunge.png"));
    EXPECT_EQ(FindResourceFile(outside.File("abs.png")), outside.File("abs.png"));
    EXPECT_EQ(FindResourceFile("missing.png"), "");
    EXPECT_EQ(FindResourceFile(""), "");

    // An absolute path that does not exist is looked up below the resource
    // folder as "<folder>/<path>", where it is normally missing.
    const std::string ghost = outside.File("ghost.png");
    EXPECT_EQ(FindResourceFile(ghost), "");
    root.Write(ghost.substr(1), "found");
    EXPECT_EQ(FindResourceFile(ghost), root.Path() + "/" + ghost);
}

TEST(ResourceFolder, NeverLeavesTheFolder) {
    ResourceFolder root;
    root.Write("inner/x.png", "x");
    EXPECT_EQ(ResourcePath("inner/x.png"), root.File("inner/x.png"));
    for (const char* bad : {"..", "../x.png", "inner/../../x.png", "inner/.."}) {
        EXPECT_EQ(ResourcePath(bad), "") << bad;
        EXPECT_EQ(FindResourceFile(bad), "") << bad;
    }
    EXPECT_EQ(FindResourceFile("inner/../inner/x.png"), "");
    EXPECT_NE(ResourcePath("a..b.png"), "");
}

TEST(ResourceFolder, DefaultFolderIsTheSourceTreesDuringTests) {
    SetResourceDirectory("");
    const std::string dir = ResourceDirectory();
    EXPECT_FALSE(dir.empty());
    EXPECT_NE(dir.find("Resources"), std::string::npos);
}

// A file read front to back in pieces gives the bytes ReadFile reads, in
// pieces of any size, and refuses what ReadFile refuses before a byte is read.
TEST(FileReaderRead, ReadsLikeReadFileInPiecesAndRefusesTheSame) {
    ScratchFolder folder;
    std::string text(70000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    folder.Write("big", text);
    folder.Write("empty", "");
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);

    for (size_t piece : {size_t(1), size_t(4095), size_t(65536), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        FileOpened opened = FileReader::Open(folder.File("big"));
        const std::unique_ptr<FileReader>& file = opened.reader;
        ASSERT_TRUE(file);
        EXPECT_TRUE(opened.status.ok());
        EXPECT_EQ(file->size(), text.size());
        std::string read, buffer(piece, '\0');
        for (int64_t got; (got = file->Read(buffer.data(), piece)) > 0;) read.append(buffer.data(), size_t(got));
        EXPECT_EQ(read, text);
    }
    const std::unique_ptr<FileReader> empty = FileReader::Open(folder.File("empty")).reader;
    ASSERT_TRUE(empty);
    char byte = 0;
    EXPECT_EQ(empty->Read(&byte, 1), 0);

    const struct {
        std::string path;
        FileError expected;
    } refused[] = {{folder.File("pipe"), FileError::NotRegular}, {folder.File("missing"), FileError::NotFound}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const FileOpened opened = FileReader::Open(c.path);
        EXPECT_FALSE(opened.reader);
        EXPECT_EQ(opened.status.code, c.expected);
        EXPECT_EQ(opened.status.message, FileErrorMessage(c.expected));
    }
}

// The bytes a producer appends, in pieces of every size, land in the file in
// order; a producer that gives up leaves the old file.
TEST(AtomicWrite, ProducedBytesAreWrittenInOrderOrNotAtAll) {
    ScratchFolder folder;
    const std::string path = folder.File("made.bin");
    std::string expected;
    ASSERT_TRUE(WriteFileAtomically(path, [&expected](ByteSink& sink) {
        for (size_t size : {size_t(1), size_t(5000), size_t(1) << 20, size_t(3), (size_t(1) << 21) + 7}) {
            const std::string piece(size, char('A' + size % 23));
            expected += piece;
            if (!sink.Append(piece)) return false;
        }
        return true;
    }).ok());
    EXPECT_EQ(ReadFile(path).bytes, expected);

    const FileWriteStatus given = WriteFileAtomically(path, [](ByteSink& sink) { return sink.Append("partial") && false; });
    EXPECT_EQ(given.code, FileWriteError::NotMade);
    EXPECT_EQ(given.message, "the contents could not be made");
    EXPECT_EQ(ReadFile(path).bytes, expected);
    EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"made.bin"});
}

namespace {

// The entries of the target's folder while the new file is written; with
// gNamedWhileWatched, the file system makes no unnamed files.
std::string gWatchedFolder;
bool gNamedWhileWatched;
std::vector<std::string> gSeenWhileWriting;
int RecordFolder(WriteStep step, size_t) {
    if (step == WriteStep::Sync) gSeenWhileWriting = ListDirectory(gWatchedFolder);
    return gNamedWhileWatched && step == WriteStep::Create ? EOPNOTSUPP : 0;
}

}  // namespace

// Names as long as the file system allows (255 bytes, also in a multi-byte
// script) are written and replaced like any other: the new file lies in the
// same folder without a name or under a short name of its own. A temporary
// name made by appending to the target's used to be too long for these.
TEST(AtomicWrite, LongestFileNamesAreWritten) {
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += "\xE5\x86\x99";  // 249 bytes
    for (const bool named : {false, true}) {
        for (const std::string& name : {std::string(243, 'a'), std::string(255, 'b'), cjk + ".VLX"}) {
            SCOPED_TRACE(std::to_string(name.size()) + (named ? ", named" : ", unnamed"));
            ScratchFolder folder;
            const std::string path = folder.File(name);
            const FileWriteStatus first = WriteFileAtomically(path, "first");
            ASSERT_TRUE(first.ok()) << first.message;
            gWatchedFolder = folder.Path();
            gNamedWhileWatched = named;
            SetWriteFault(&RecordFolder);
            const FileWriteStatus replaced = WriteFileAtomically(path, "second");
            SetWriteFault(nullptr);
            ASSERT_TRUE(replaced.ok()) << replaced.message;
            EXPECT_EQ(ReadFile(path).bytes, "second");
            EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{name});
            ASSERT_EQ(gSeenWhileWriting.size(), named ? 2u : 1u);
            for (const std::string& entry : gSeenWhileWriting) EXPECT_LE(entry.size(), 255u);
        }
    }
    // One byte more is the file system's own refusal, with its reason.
    ScratchFolder folder;
    const FileWriteStatus tooLong = WriteFileAtomically(folder.File(std::string(256, 'c')), "x");
    EXPECT_EQ(tooLong.code, FileWriteError::Failed);
    EXPECT_EQ(tooLong.message, "File name too long");
    EXPECT_TRUE(ListDirectory(folder.Path()).empty());
}

// A stamp tells a file's versions apart: the same while it is untouched, new
// once it is written again or replaced (by the same bytes too).
TEST(Files, StampsTellVersionsApart) {
    ScratchFolder folder;
    const std::string path = folder.File("photo.jpg");
    EXPECT_FALSE(StampOf(path).has_value());
    EXPECT_FALSE(StampOf("").has_value());
    ASSERT_TRUE(WriteFileInPlace(path, "first").ok());
    const std::optional<FileStamp> first = StampOf(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 5u);
    EXPECT_EQ(StampOf(path), first);

    ASSERT_TRUE(WriteFileInPlace(path, "second").ok());  // in place
    const std::optional<FileStamp> rewritten = StampOf(path);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_NE(rewritten, first);
    ASSERT_TRUE(WriteFileAtomically(path, "second").ok());  // the same bytes in a new file
    EXPECT_NE(StampOf(path), rewritten);
}

namespace {

// A file of `bytes` that holds no blocks (a hole), with a marker at its start.
void WriteSparse(const std::string& path, off_t bytes, const std::string& marker) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, marker.data(), marker.size()), ssize_t(marker.size()));
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
}

std::string Head(const std::string& path) {
    char head[3] = {};
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t got = fd >= 0 ? ::read(fd, head, sizeof head) : -1;
    if (fd >= 0) ::close(fd);
    return got > 0 ? std::string(head, size_t(got)) : std::string();
}

// How many descriptors of this process hold `path` after it lost its name.
int HeldWithoutName(const std::string& path) {
    int held = 0;
    for (const std::string& entry : ListDirectory("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + entry).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, size_t(n)) == path + " (deleted)") ++held;
    }
    return held;
}

// What the folder holds and how often the replaced file is held once the new
// file is in place, before the replaced file is let go.
std::string gReleaseFolder, gReleasePath;
std::vector<std::string> gSeenAtRelease;
int gHeldAtRelease;
int RecordAtRelease(WriteStep step, size_t) {
    if (step == WriteStep::Release) {
        gSeenAtRelease = ListDirectory(gReleaseFolder);
        gHeldAtRelease = HeldWithoutName(gReleasePath);
    }
    return 0;
}
int FailRename(WriteStep step, size_t) { return step == WriteStep::Rename ? EROFS : 0; }

}  // namespace

// A large file that is replaced is held open, without a name, while the new
// file is renamed over it (so that the rename does not free its blocks), and
// closed afterwards; when the rename fails it is let go at once. Small files
// are not held. Before, the large file got a second name beside the target.
TEST(AtomicWrite, LargeReplacedFileIsFreedAfterTheCall) {
    const struct {
        off_t oldBytes;
        WriteFault fault;
        bool replaced;
        int heldAtRelease;  // -1: Release is not asked
        mode_t mode;
    } cases[] = {
        {off_t(64) << 20, &RecordAtRelease, true, 1, 0640},
        {off_t(64) << 20, &RecordAtRelease, true, 1, 0200},  // held without reading it
        {off_t(64) << 20, &FailRename, false, -1, 0640},
        {off_t(4) << 10, &RecordAtRelease, true, -1, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldBytes) + (c.replaced ? " replaced, mode " : " kept, mode ") + std::to_string(c.mode));
        ScratchFolder folder;
        const std::string path = folder.File("work.vlx");
        WriteSparse(path, c.oldBytes, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        gReleaseFolder = folder.Path();
        gReleasePath = path;
        gSeenAtRelease.clear();
        gHeldAtRelease = -1;
        SetWriteFault(c.fault);
        const FileWriteStatus written = WriteFileAtomically(path, "new");
        SetWriteFault(nullptr);
        EXPECT_EQ(written.ok(), c.replaced) << written.message;
        EXPECT_EQ(gHeldAtRelease, c.heldAtRelease);
        if (c.heldAtRelease >= 0) {
            EXPECT_EQ(gSeenAtRelease, std::vector<std::string>{"work.vlx"});
        }
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, c.replaced ? off_t(3) : c.oldBytes);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(Head(path), c.replaced ? "new" : "old");
        WaitForReplacedFilesFreed();
        EXPECT_EQ(HeldWithoutName(path), 0);
        EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"work.vlx"});
    }
}

namespace {

// Stops the process at one step of a save, as a crash or a user's kill would.
WriteStep gKillStep;
size_t gKillAfter;
int KillAtStep(WriteStep step, size_t done) {
    if (step == gKillStep && done >= gKillAfter) ::kill(::getpid(), SIGKILL);
    return 0;
}

// Whether the file system of `folder` makes unnamed files (O_TMPFILE) and
// /proc/self/fd can name them.
bool MakesUnnamedFiles(const std::string& folder) {
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

// A save of a large file over a large file, killed at any of its steps, leaves
// the target and nothing else beside it: the old file whole before the rename,
// the new one after it (also while the old file is still held open). The save runs in a child process that the fault hook
// kills. Before, a kill while the new file was written left it under its
// temporary name, and a kill once the old file had its second name left that
// name, a hidden copy of the whole old document, for ever.
TEST(AtomicWrite, KilledSaveLeavesOnlyTheTarget) {
    std::string old(size_t(20) << 20, '\0'), fresh(size_t(24) << 20, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = char((i * 2654435761u) >> 24);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = char(((i * 2246822519u) >> 23) ^ 0x5A);
    const struct {
        WriteStep step;
        size_t after;
        bool replaced;
    } cases[] = {
        {WriteStep::Create, 0, false},
        {WriteStep::Write, 0, false},
        {WriteStep::Write, size_t(12) << 20, false},
        {WriteStep::Sync, 0, false},
        {WriteStep::Name, 0, false},
        {WriteStep::Close, 0, false},
        {WriteStep::Rename, 0, false},
        {WriteStep::Release, 0, true},
    };
    ScratchFolder probe;
    if (!MakesUnnamedFiles(probe.Path())) GTEST_SKIP() << "the file system makes no unnamed files";
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(int(c.step)) + " after " + std::to_string(c.after));
        ScratchFolder folder;
        const std::string path = folder.File("work.vlx");
        ASSERT_TRUE(WriteFileAtomically(path, old).ok());
        WaitForReplacedFilesFreed();  // no thread of this process is busy at the fork
        gKillStep = c.step;
        gKillAfter = c.after;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {  // only the save, then out without the test's machinery
            SetWriteFault(&KillAtStep);
            const bool saved = WriteFileAtomically(path, fresh).ok();
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not stopped at its step";
        EXPECT_EQ(ListDirectory(folder.Path()), std::vector<std::string>{"work.vlx"});
        EXPECT_TRUE(ReadFile(path).bytes == (c.replaced ? fresh : old));
    }
}

// Large files replaced on several threads at once: every replaced file held
// open is closed by the late close while the writers go on, and a wait from
// yet another thread returns once none is held.
TEST(AtomicWrite, LargeFilesReplacedOnSeveralThreadsAreAllFreed) {
    constexpr int kWriters = 3, kRounds = 4;
    ScratchFolder folders[kWriters];
    std::vector<std::thread> writers;
    std::atomic<int> written{0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            const std::string path = folders[w].File("work.vlx");
            for (int round = 0; round < kRounds; ++round) {
                WriteSparse(path, off_t(32) << 20, "old");
                if (WriteFileAtomically(path, "n" + std::to_string(round)).ok()) ++written;
            }
        });
    std::thread waiter([] { WaitForReplacedFilesFreed(); });
    for (std::thread& writer : writers) writer.join();
    waiter.join();
    WaitForReplacedFilesFreed();
    EXPECT_EQ(written.load(), kWriters * kRounds);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(ListDirectory(folders[w].Path()), std::vector<std::string>{"work.vlx"}) << w;
        EXPECT_EQ(Head(folders[w].File("work.vlx")), "n" + std::to_string(kRounds - 1));
        EXPECT_EQ(HeldWithoutName(folders[w].File("work.vlx")), 0) << w;
    }
}

// ReadFileBytes gives every byte in place, from an empty file to one read in
// parts on several threads (a pattern that differs from part to part shows a
// part read to the wrong place), and refuses what ReadFile refuses.
TEST(Files, ReadFileBytesGivesEveryByteInPlace) {
    ScratchFolder folder;
    const size_t mib = size_t(1) << 20;
    for (const size_t size : {size_t(0), size_t(1), 4 * mib - 1, 4 * mib, 4 * mib + 1, 13 * mib + 7, 40 * mib}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 2654435761u) >> 24 ^ (i >> 20));
        const std::string path = folder.File("photo.bin");
        ASSERT_TRUE(WriteFileAtomically(path, bytes).ok());
        FileBytesRead read = ReadFileBytes(path);
        ASSERT_TRUE(read.status.ok()) << read.status.message;
        ASSERT_EQ(read.bytes.size(), size);
        EXPECT_TRUE(read.bytes.view() == bytes);
        // Moved, the bytes go along and nothing is freed twice.
        FileBytes moved = std::move(read.bytes);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_EQ(moved.size(), size);
        if (size > 0) {
            EXPECT_EQ(moved.data()[size - 1], bytes[size - 1]);
        }
        moved = FileBytes();
        EXPECT_TRUE(moved.empty());
    }
    ASSERT_TRUE(WriteFileAtomically(folder.File("plain"), "text").ok());
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        uint64_t most;
        FileError expected;
    } refused[] = {
        {folder.File("pipe"), kMaxReadFileBytes, FileError::NotRegular},
        {folder.Path(), kMaxReadFileBytes, FileError::NotRegular},
        {folder.File("missing"), kMaxReadFileBytes, FileError::NotFound},
        {folder.File("plain"), 3, FileError::TooLarge},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const FileBytesRead read = ReadFileBytes(c.path, c.most);
        EXPECT_EQ(read.status.code, c.expected);
        EXPECT_EQ(read.status.message, FileErrorMessage(c.expected));
        EXPECT_TRUE(read.bytes.empty());
    }
}

// A look at a file's first bytes comes before the rest is read: it is shown
// the bytes asked for (all of a shorter file) and the whole size, and a file
// it refuses gives Refused and no bytes; one it accepts is read whole.
TEST(Files, ReadFileBytesLetsTheCallerLookAtTheFirstBytes) {
    ScratchFolder folder;
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + (i >> 8));
    ASSERT_TRUE(WriteFileAtomically(folder.File("file"), bytes).ok());
    for (const size_t headBytes : {size_t(0), size_t(16), size_t(4096), size_t(200000)}) {
        for (const bool accept : {false, true}) {
            SCOPED_TRACE(testing::Message() << headBytes << (accept ? " accepted" : " refused"));
            std::string seen;
            uint64_t size = 0;
            const FileBytesRead read =
                ReadFileBytes(folder.File("file"), kMaxReadFileBytes, headBytes, [&](std::string_view head, uint64_t whole) {
                    seen = head;
                    size = whole;
                    return accept;
                });
            EXPECT_EQ(seen, bytes.substr(0, headBytes));
            EXPECT_EQ(size, bytes.size());
            EXPECT_EQ(read.status.code, accept ? FileError::None : FileError::Refused);
            EXPECT_TRUE(read.bytes.view() == (accept ? std::string_view(bytes) : std::string_view()));
        }
    }
}
