#pragma once
// Files, the private temporary folder and the application's resource folder.
// No Qt: the image core reads its pictures and its cache through these.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/SxByteSink.h"
#include "Foundation/SxStatus.h"

namespace SxPlatform {

// Largest file ReadFile reads unless told otherwise (2 GiB - 1).
constexpr uint64_t kMaxReadFileBytes = 0x7FFFFFFF;

bool FileExists(const std::string& path);  // any kind of entry, following links
bool IsDirectory(const std::string& path);

// What tells one version of a file from another: the same stamp means the
// same file, unchanged (a file written again or replaced gets another
// modification or change time, or another inode).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the entry at path (links followed); nullopt when there is none.
std::optional<FileStamp> StampOf(const std::string& path);

// Why a file could not be read.
enum class FileError {
    None = 0,
    NotFound,    // no entry at the path
    NotRegular,  // a folder, a pipe, a device or a socket (or a link where links are refused)
    TooLarge,    // larger than the caller's limit
    Unreadable,  // no permission, or the read failed
    Refused,     // the caller's look at its first bytes refused it
};
// A short sentence for the user ("This is not a regular file.").
const char* FileErrorMessage(FileError error);

// Whether the last component of a path may be a symbolic link.
enum class Links { Follow, Refuse };

// What ReadFile gives: the bytes, or none with the reason (its message is
// FileErrorMessage's).
struct FileRead {
    std::string bytes;
    SxStatus<FileError> status;
};

// The whole file, or the reason when it cannot be opened or read, is not a
// regular file, or is larger than maxBytes. The file is opened without
// blocking, so a pipe or a device never stalls the caller: anything but a
// regular file is refused before a byte is read.
FileRead ReadFile(const std::string& path, uint64_t maxBytes = kMaxReadFileBytes, Links links = Links::Follow);

// A file's bytes in memory of their own, not cleared before the file is read
// into it: a large file's in a mapping of huge pages that several threads
// read their parts into at once (the first write to fresh memory costs more
// than the copy itself). Move-only.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { Release(); }
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }

private:
    friend struct FileBytesAccess;
    void Release();
    char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;  // from SxMapAtHugePage (which keeps its length), else new[]
};

// What ReadFileBytes gives: the bytes, or none with the reason.
struct FileBytesRead {
    FileBytes bytes;
    SxStatus<FileError> status;
};

// A look at a file's first bytes before the rest is read: `head` holds up to
// the bytes asked for (all of a shorter file), `size` the whole file's size.
// False refuses the file.
using FileHeadCheck = std::function<bool(std::string_view head, uint64_t size)>;

// ReadFile into FileBytes, with the same checks and failures. With `look`,
// the first `headBytes` are read and shown to it before anything else is
// read or allocated; when it refuses them the read ends with Refused.
FileBytesRead ReadFileBytes(const std::string& path, uint64_t maxBytes = kMaxReadFileBytes, size_t headBytes = 0,
                            const FileHeadCheck& look = {});

class FileReader;

// A file opened for a look at its first bytes: the open file and up to
// `headBytes` of its first bytes (all of a shorter file), or null with
// ReadFileBytes's reason; the caller then reads the rest whole
// (FileReader::ReadAll) or in pieces (FileReader::ReadAt).
struct FileHeadRead {
    std::unique_ptr<FileReader> file;
    std::string head;
    SxStatus<FileError> status;
};
FileHeadRead ReadFileHead(const std::string& path, uint64_t maxBytes, size_t headBytes);

// What FileReader::Open gives: the reader, or null with the reason.
struct FileOpened {
    std::unique_ptr<FileReader> reader;
    SxStatus<FileError> status;
};

// A regular file read front to back in pieces, opened as ReadFile opens it
// (without blocking, regular files only, any size), so that a reader going
// through a large file never holds it whole.
class FileReader {
public:
    // Null when ReadFile would fail to open it, with ReadFile's reason.
    static FileOpened Open(const std::string& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    uint64_t size() const { return size_; }  // when it was opened
    // Up to n bytes of what follows; 0 at the end, -1 when the read fails.
    int64_t Read(char* out, size_t n);
    // Up to n bytes from `offset` (fewer only at the end of the file), without
    // moving where Read goes on; -1 when the read fails.
    int64_t ReadAt(uint64_t offset, char* out, size_t n);
    // The whole file from its start (its first `most` bytes at most), read as
    // ReadFileBytes reads it.
    FileBytesRead ReadAll(uint64_t most = UINT64_MAX);

private:
    friend FileHeadRead ReadFileHead(const std::string& path, uint64_t maxBytes, size_t headBytes);
    explicit FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

// Why a file could not be written. The message is the reason as a phrase
// for the caller's sentence ("No space left on device", "the file is a
// symbolic link").
enum class FileWriteError {
    None = 0,
    BadName,     // an empty path, a NUL in it, or a path ending in "/"
    NotRegular,  // the target is a symbolic link, a folder, a pipe or a device
    NotMade,     // the bytes' producer gave up
    Failed,      // the system refused a step (no space, no permission, no such folder); its own text
};
using FileWriteStatus = SxStatus<FileWriteError>;

// Writes the bytes to a new file in the folder of `path` and renames it over
// `path` once every byte has been written and flushed to the disk: readers
// see the old or the whole new file. On any failure the old file stays byte
// for byte, nothing of the new one is left, and the status tells why. A
// target that is a symbolic link or not a regular file is refused. A new file
// gets the usual permissions (0666 less the umask); a replaced file keeps its
// own.
//
// Nothing is left beside `path` when the process dies at any moment of a
// save, with one exception. The new file is written without a name where the
// file system allows (O_TMPFILE) and named only once it is complete, under a
// short name of its own (".velora-" and random letters, so that any name the
// file system takes can be written), which the rename takes away at once:
// only a death in the instant between the two leaves that name. Elsewhere
// the new file has that name from its creation (created exclusively, never
// through a link).
//
// A large file replaced (16 MiB or more) is not freed inside the call: it is
// held open, without a name, through the rename, and closed afterwards on a
// thread of its own, so that saving over a large file does not wait for the
// file system to free its blocks. If the process dies first, the system
// closes it and frees them; otherwise every such file is closed before the
// process ends normally.
FileWriteStatus WriteFileAtomically(const std::string& path, std::string_view bytes);

// WriteFileAtomically of the bytes that `produce` appends to the sink it is
// given (buffered, written as they come). `produce` returns false to give up
// (also when the sink refused bytes); the old file then stays as it was.
using ByteProducer = std::function<bool(ByteSink& sink)>;
FileWriteStatus WriteFileAtomically(const std::string& path, const ByteProducer& produce);

// Rewrites the file in place (truncate, then write); BadName or Failed with
// the system's reason.
FileWriteStatus WriteFileInPlace(const std::string& path, std::string_view bytes);

// ---- Fault injection (tests) ----
//
// The steps of WriteFileAtomically. A fault hook, when set, is asked before
// each step and returns 0 to let it run or an errno value (ENOSPC, EIO, ...)
// that the step then fails with. `done` is the number of bytes written so
// far (Write is asked before every write call, which then writes at most
// kFaultWriteChunk bytes while a hook is set).
//
// Create answered with EOPNOTSUPP stands for a file system that makes no
// unnamed files: the new file is then created with its name. Name, Close and
// Rename (giving the new file its name, closing it and renaming it over the
// target) are asked one after another before the first of them runs, so
// that a hook that stops the process stops it before the file has a name.
// Release is asked after a successful rename, before the large file replaced
// is handed to the thread that closes it; its answer is not used (the save
// has succeeded), a hook may only stop the process there.
enum class WriteStep { Create, Write, Sync, Name, Close, Rename, Release };
constexpr size_t kFaultWriteChunk = 4096;
using WriteFault = int (*)(WriteStep step, size_t done);
// Sets the process-wide hook; nullptr removes it. Returns the previous one.
WriteFault SetWriteFault(WriteFault fault);

// Waits until the large files replaced by saves are closed and so freed
// (tests, benchmarks).
void WaitForReplacedFilesFreed();

// Names of the entries of a folder ("." and ".." left out), in the order the
// file system lists them; empty when the folder cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

// The user's private temporary folder: "<TMPDIR or /tmp>/velora-<uid>",
// created with mode 0700 and used only when it is a real folder owned by
// this user that nobody else can enter; otherwise a fresh private folder made
// with mkdtemp for this process. Empty when no folder can be made.
std::string TemporaryDirectory();
// The same choice of folder below `base` (TemporaryDirectory uses TMPDIR or /tmp).
std::string MakePrivateDirectory(const std::string& base);

// A plain file name for a file of ours in a folder: not empty, not "." or
// "..", no "/" and no NUL.
bool IsPlainFileName(std::string_view name);

// ---- Resource folder ----
//
// The folder of the application's resources. In order: the folder set with
// SetResourceDirectory; the environment variable VELORA_RESOURCES; the
// installed "Resources" beside the executable or "../share/velora/Resources"
// above it; the source tree's Resources folder.
std::string ResourceDirectory();
// Points the resource folder elsewhere (tests); an empty path restores the default.
void SetResourceDirectory(const std::string& path);

// "<resource folder>/<relative>". Empty when `relative` has a ".." component
// or a NUL, so that a lookup never leaves the resource folder.
std::string ResourcePath(std::string_view relative);

// The lookup of a picture by path or name: an absolute path that exists is
// used as it is; otherwise "<resource folder>/<pathOrName>" when it exists
// (the name may hold a subfolder). Empty when the picture is missing.
std::string FindResourceFile(std::string_view pathOrName);

}  // namespace SxPlatform
