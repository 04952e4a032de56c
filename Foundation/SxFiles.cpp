#include "Foundation/SxFiles.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxSystem.h"
#include "Foundation/SxTrace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace SxPlatform {

namespace {

// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::atomic<WriteFault> gWriteFault{nullptr};

// 0 to go on with the step, or the errno value a test injects for it.
int InjectedFault(WriteStep step, size_t done) {
    const WriteFault fault = gWriteFault.load();
    return fault ? fault(step, done) : 0;
}

std::string ErrnoText(int number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be `buffer`.
    return ::strerror_r(number, buffer, sizeof buffer);
}

// Writes every byte or fails with errno set. While a fault hook is set the
// bytes go in small pieces, each asked for first.
// `before` bytes of the file were written by earlier calls.
bool WriteAll(int fd, std::string_view bytes, size_t before = 0) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        size_t piece = left;
        if (gWriteFault.load()) {
            if (const int fault = InjectedFault(WriteStep::Write, before + bytes.size() - left)) {
                errno = fault;
                return false;
            }
            piece = std::min(piece, kFaultWriteChunk);
        }
        const ssize_t n = ::write(fd, p, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // a full device may also answer with a short write
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// A short name beside `path` (in its folder): ".velora-" and 12 random
// letters, so that a target whose name is as long as the file system allows
// can still be written beside it.
std::string RandomNameBeside(const std::string& path) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    }
    name += ".velora-";
    for (unsigned char r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
    return name;
}

// Whether an unnamed file can be given a name: through its entry in
// /proc/self/fd, which any user may link from.
bool CanNameUnnamedFiles() {
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    return procFds;
}

// Creates the new file in `folder` (the folder of `path`): without a name
// (O_TMPFILE) where the file system allows, so that nothing of it is left
// when the process dies before it is named; otherwise under a random name
// beside `path` (set in *temp), exclusively and never through a link. With
// the given permissions less the umask. The descriptor, or -1 with errno set
// (the named creation's).
int CreateNewFile(const std::string& path, const std::string& folder, mode_t mode, bool unnamed, std::string* temp) {
    temp->clear();
    if (unnamed && CanNameUnnamedFiles()) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        // Not on this file system, or another refusal that the named
        // creation below reports in its own words.
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = RandomNameBeside(path);
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) temp->clear();
            return fd;
        }
    }
    temp->clear();
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `fd` a random name beside `path` (set in *temp),
// through /proc/self/fd (AT_EMPTY_PATH would need a privilege on older
// kernels). 0, or the errno value.
int NameBeside(int fd, const std::string& path, std::string* temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = RandomNameBeside(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp->c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != EEXIST) break;
    }
    const int failure = errno;
    temp->clear();
    return failure;
}

// A replaced file of this size or more is freed after the call, not in it.
constexpr off_t kLateFreeBytes = off_t(16) << 20;

// A descriptor of the file at `path` (the entry itself, never a link's
// target), when it is still the file `checked` (same device and inode): the
// file that the rename replaces. -1 otherwise. O_PATH opens any file without
// reading it, whatever its permissions.
int HoldFile(const std::string& path, const struct stat& checked) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat held;
    if (::fstat(fd, &held) != 0 || held.st_dev != checked.st_dev || held.st_ino != checked.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes held descriptors by a background job queue (Foundation/SxJobs.h).
// A replaced file held open keeps its blocks through the rename; the last
// close frees them, which takes the file system a while that no caller should
// wait for. Nothing ever names the file again: if the process dies first, the
// system closes it and frees them. Whatever is queued is closed before the
// process ends normally (the queue's end waits for it).
SxJobQueue& Closes() {
    static SxJobQueue closes("sx-late-close");
    return closes;
}

void CloseLate(int fd) {
    try {
        Closes().Add([fd] {
            const TraceSpan trace("file.late-close");
            ::close(fd);
        });
    } catch (const std::bad_alloc&) {  // no memory to queue it: closed here
        ::close(fd);
    }
}

bool IsWritablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos && path.back() != '/';
}

FileWriteStatus BadName() { return FileWriteStatus::Make(FileWriteError::BadName, "the name is not valid"); }

// A step the system refused, with its own text ("No space left on device").
FileWriteStatus SystemFailure(int number) { return FileWriteStatus::Make(FileWriteError::Failed, ErrnoText(number)); }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Buffers small pieces and writes them to the descriptor; large pieces go
// straight through. The first failure's errno stays in `failure`.
class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }
    bool Append(std::string_view bytes) override {
        if (failure) return false;
        if (buffer_.size() + bytes.size() <= kBuffer) {
            buffer_.append(bytes);
            return true;
        }
        if (!Flush()) return false;
        if (bytes.size() < kBuffer) {
            buffer_.append(bytes);
            return true;
        }
        return Write(bytes);
    }
    bool Flush() {
        if (failure) return false;
        const bool ok = Write(buffer_);
        buffer_.clear();
        return ok;
    }
    size_t written = 0;
    int failure = 0;

private:
    static constexpr size_t kBuffer = size_t(1) << 20;
    bool Write(std::string_view bytes) {
        if (!WriteAll(fd_, bytes, written)) {
            failure = errno ? errno : EIO;
            return false;
        }
        written += bytes.size();
        // The disk starts on what is written while the rest is made, so that
        // the flush at the end waits only for the last part. Only a start:
        // the flush still makes every byte durable.
        if (written - started_ >= kWriteBehind) {
            (void)::sync_file_range(fd_, off64_t(started_), off64_t(written - started_), SYNC_FILE_RANGE_WRITE);
            started_ = written;
        }
        return true;
    }
    static constexpr size_t kWriteBehind = size_t(32) << 20;
    int fd_;
    size_t started_ = 0;
    std::string buffer_;
};

// Opens a regular file for reading without blocking and tells its size.
int OpenRegularFile(const std::string& path, uint64_t maxBytes, Links links, FileError* error, size_t* size) {
    const auto fail = [error](FileError reason) {
        if (error) *error = reason;
        return -1;
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(FileError::NotFound);
    // O_NONBLOCK: opening a pipe with no writer (or a device) returns at once
    // instead of waiting; fstat then tells what the entry is.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail(FileError::NotFound);
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) return fail(FileError::NotRegular);
        return fail(FileError::Unreadable);
    }
    FdCloser f{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(FileError::Unreadable);
    if (!S_ISREG(st.st_mode)) return fail(FileError::NotRegular);
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) return fail(FileError::TooLarge);
    *size = size_t(st.st_size);
    f.fd = -1;
    return fd;
}

SxStatus<FileError> FileFailure(FileError reason) {
    return SxStatus<FileError>::Make(reason, FileErrorMessage(reason));
}

// Reads up to `size` bytes from offset `at`; how many were read (the file
// may have shrunk), or nullopt when a read fails.
std::optional<size_t> ReadUpTo(int fd, char* out, size_t size, size_t at = 0) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, off_t(at + done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank while we read it
        done += size_t(n);
    }
    return done;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* FileErrorMessage(FileError error) {
    switch (error) {
        case FileError::None:
            return "";
        case FileError::NotFound:
            return "The file cannot be found.";
        case FileError::NotRegular:
            return "This is not a regular file.";
        case FileError::TooLarge:
            return "The file is too large.";
        case FileError::Unreadable:
            return "The file cannot be read.";
        case FileError::Refused:
            return "The file is not of the kind expected.";
    }
    return "The file cannot be read.";
}

FileRead ReadFile(const std::string& path, uint64_t maxBytes, Links links) {
    const auto fail = [](FileError reason) { return FileRead{std::string(), FileFailure(reason)}; };
    FileError error = FileError::None;
    size_t size = 0;
    FdCloser f{OpenRegularFile(path, maxBytes, links, &error, &size)};
    if (f.fd < 0) return fail(error);
    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return fail(FileError::TooLarge);
    }
    const std::optional<size_t> done = ReadUpTo(f.fd, bytes.data(), bytes.size());
    if (!done) return fail(FileError::Unreadable);
    bytes.resize(*done);
    return {std::move(bytes), {}};
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void FileBytes::Release() {
    if (mapped_) {
        SxUnmapHugePage(data_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

struct FileBytesAccess {
    // Memory for `size` bytes, not cleared: a mapping of whole huge pages
    // from kMappedFrom up, else new[]. Throws std::bad_alloc.
    static void Allocate(FileBytes* bytes, size_t size) {
        if (size == 0) return;
        if (size >= kMappedFrom && size <= SIZE_MAX - 2 * kSxHugePageBytes) {
            const size_t length = (size + kSxHugePageBytes - 1) & ~(kSxHugePageBytes - 1);
            void* p = SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false);
            if (!p) throw std::bad_alloc();
            bytes->data_ = static_cast<char*>(p);
            bytes->mapped_ = true;
        } else {
            bytes->data_ = new char[size];
        }
        bytes->size_ = size;
    }
    static void Shorten(FileBytes* bytes, size_t size) { bytes->size_ = std::min(bytes->size_, size); }
    static constexpr size_t kMappedFrom = size_t(4) << 20;
};

namespace {

// The whole of an open regular file of `size` bytes into FileBytes: parts of
// whole huge pages, each read by a thread of its own and the last by this
// one. A part that comes back short (the file shrank meanwhile) ends the
// bytes there.
FileBytesRead ReadWholeFile(int fd, size_t size) {
    const auto fail = [](FileError reason) { return FileBytesRead{FileBytes(), FileFailure(reason)}; };
    FileBytesRead read;
    try {
        FileBytesAccess::Allocate(&read.bytes, size);
    } catch (const std::bad_alloc&) {
        return fail(FileError::TooLarge);
    }
    constexpr size_t kPart = size_t(4) << 20;
    constexpr size_t kMostParts = 4;
    const size_t parts = size < FileBytesAccess::kMappedFrom ? 1 : std::min(kMostParts, (size + kPart - 1) / kPart);
    const size_t partBytes = parts == 1 ? size : (((size + parts - 1) / parts + kPart - 1) / kPart) * kPart;
    struct Part {
        size_t from = 0, to = 0;
        std::optional<size_t> done = 0;  // nullopt: the read failed
    };
    std::vector<Part> work(parts);
    char* const data = read.bytes.data();
    const auto readPart = [data, fd](Part* part) {
        part->done = ReadUpTo(fd, data + part->from, part->to - part->from, part->from);
    };
    for (size_t i = 0; i < parts; ++i) {
        work[i].from = std::min(size, i * partBytes);
        work[i].to = i + 1 == parts ? size : std::min(size, (i + 1) * partBytes);
    }
    {
        // The jobs end (their handles wait) before the parts are looked at.
        SxJob jobs[kMostParts - 1];
        for (size_t i = 0; i + 1 < parts; ++i)
            jobs[i] = SxStartJob("sx-read-part", SxJobPriority::Normal,
                                 [&readPart, part = &work[i]](const SxJobStop&) { readPart(part); });
        readPart(&work[parts - 1]);
    }
    size_t whole = size;
    for (const Part& part : work) {
        if (!part.done) return fail(FileError::Unreadable);
        if (part.from + *part.done < part.to) {
            whole = part.from + *part.done;
            break;
        }
    }
    FileBytesAccess::Shorten(&read.bytes, whole);
    read.status = {};
    return read;
}

// The first `headBytes` of an open file of `size` bytes (all of a shorter one).
std::optional<std::string> ReadHead(int fd, size_t size, size_t headBytes) {
    std::string head;
    head.resize(std::min(size, headBytes));  // throws std::bad_alloc
    const std::optional<size_t> done = ReadUpTo(fd, head.data(), head.size());
    if (!done) return std::nullopt;
    head.resize(*done);
    return head;
}

// ReadHead into *head: None, Unreadable, or TooLarge when there is no memory for it.
FileError ReadHeadOf(int fd, size_t size, size_t headBytes, std::string* head) {
    try {
        std::optional<std::string> read = ReadHead(fd, size, headBytes);
        if (!read) return FileError::Unreadable;
        *head = std::move(*read);
        return FileError::None;
    } catch (const std::bad_alloc&) {
        return FileError::TooLarge;
    }
}

}  // namespace

FileBytesRead ReadFileBytes(const std::string& path, uint64_t maxBytes, size_t headBytes, const FileHeadCheck& look) {
    const auto fail = [](FileError reason) { return FileBytesRead{FileBytes(), FileFailure(reason)}; };
    FileError error = FileError::None;
    size_t size = 0;
    FdCloser f{OpenRegularFile(path, maxBytes, Links::Follow, &error, &size)};
    if (f.fd < 0) return fail(error);
    if (look) {
        std::string head;
        if (const FileError e = ReadHeadOf(f.fd, size, headBytes, &head); e != FileError::None) return fail(e);
        if (!look(head, size)) return fail(FileError::Refused);
    }
    return ReadWholeFile(f.fd, size);
}

FileHeadRead ReadFileHead(const std::string& path, uint64_t maxBytes, size_t headBytes) {
    const auto fail = [](FileError reason) { return FileHeadRead{nullptr, std::string(), FileFailure(reason)}; };
    FileError error = FileError::None;
    size_t size = 0;
    FdCloser f{OpenRegularFile(path, maxBytes, Links::Follow, &error, &size)};
    if (f.fd < 0) return fail(error);
    std::string head;
    if (const FileError e = ReadHeadOf(f.fd, size, headBytes, &head); e != FileError::None) return fail(e);
    std::unique_ptr<FileReader> file(new FileReader(f.fd, size));
    f.fd = -1;
    return {std::move(file), std::move(head), {}};
}

FileOpened FileReader::Open(const std::string& path) {
    FileError error = FileError::None;
    size_t size = 0;
    const int fd = OpenRegularFile(path, UINT64_MAX, Links::Follow, &error, &size);
    if (fd < 0) return {nullptr, FileFailure(error)};
    return {std::unique_ptr<FileReader>(new FileReader(fd, size)), {}};
}

FileReader::~FileReader() { ::close(fd_); }

int64_t FileReader::ReadAt(uint64_t offset, char* out, size_t n) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) - n) return 0;
    const std::optional<size_t> done = ReadUpTo(fd_, out, n, size_t(offset));
    return done ? int64_t(*done) : -1;
}

FileBytesRead FileReader::ReadAll(uint64_t most) { return ReadWholeFile(fd_, size_t(std::min(size_, most))); }

int64_t FileReader::Read(char* out, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, out, n);
        if (got >= 0) return int64_t(got);
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

WriteFault SetWriteFault(WriteFault fault) { return gWriteFault.exchange(fault); }

void WaitForReplacedFilesFreed() { Closes().Wait(); }

FileWriteStatus WriteFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteFileAtomically(path, [bytes](ByteSink& sink) { return sink.Append(bytes); });
}

FileWriteStatus WriteFileAtomically(const std::string& path, const ByteProducer& produce) {
    if (!IsWritablePath(path)) return BadName();
    mode_t mode = 0666;
    struct stat st;
    const bool replacing = ::lstat(path.c_str(), &st) == 0;
    if (replacing) {
        if (S_ISLNK(st.st_mode)) return FileWriteStatus::Make(FileWriteError::NotRegular, "the file is a symbolic link");
        if (!S_ISREG(st.st_mode)) return FileWriteStatus::Make(FileWriteError::NotRegular, "it is not a regular file");
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return SystemFailure(errno);
    }

    // The new file has no name until every byte of it is on the disk (where
    // the file system makes unnamed files), so that a process that dies
    // while writing leaves nothing of it.
    std::string temp;
    int fd = -1;
    const int createFault = InjectedFault(WriteStep::Create, 0);
    if (createFault && createFault != EOPNOTSUPP) {
        errno = createFault;
    } else {
        fd = CreateNewFile(path, DirectoryOf(path), mode, createFault == 0, &temp);
    }
    if (fd < 0) return SystemFailure(errno);
    // A replaced file keeps its permissions (the umask applied to them at creation).
    if (mode != 0666) (void)::fchmod(fd, mode);

    int failure = 0;
    bool produced = false;
    size_t written = 0;
    std::optional<TraceSpan> step(std::in_place, "file.write");
    try {
        FdSink sink(fd);
        produced = produce(sink) && sink.Flush();
        failure = sink.failure;
        written = sink.written;
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    if (!produced && !failure) failure = ECANCELED;
    step.emplace("file.flush");
    if (!failure && (failure = InjectedFault(WriteStep::Sync, written)) == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    step.emplace("file.rename");
    // A large file replaced stays open here through the rename, so that the
    // rename does not free its blocks; the closer's thread closes it after.
    int replaced = -1;
    if (!failure && replacing && st.st_size >= kLateFreeBytes) replaced = HoldFile(path, st);
    // Naming the new file, closing it and renaming it over the target run
    // back to back: the faults of all three steps are asked before the first,
    // so that nothing stops the process between naming and renaming.
    const int nameFault = failure ? 0 : InjectedFault(WriteStep::Name, written);
    const int closeFault = failure || nameFault ? 0 : InjectedFault(WriteStep::Close, written);
    const int renameFault = failure || nameFault || closeFault ? 0 : InjectedFault(WriteStep::Rename, written);
    if (!failure) failure = nameFault;
    if (!failure && temp.empty()) failure = NameBeside(fd, path, &temp);
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure) failure = closeFault;
    if (!failure && (failure = renameFault) == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure) {
        if (replaced >= 0) ::close(replaced);  // still named: closing frees nothing
        if (!temp.empty()) ::unlink(temp.c_str());
        if (failure == ECANCELED) return FileWriteStatus::Make(FileWriteError::NotMade, "the contents could not be made");
        return SystemFailure(failure);
    }
    if (replaced >= 0) {
        (void)InjectedFault(WriteStep::Release, written);
        CloseLate(replaced);
    }
    // Make the rename itself durable; a folder that cannot be synced is no failure.
    FdCloser folder{::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) (void)::fsync(folder.fd);
    return FileWriteStatus::Ok();
}

FileWriteStatus WriteFileInPlace(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return BadName();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SystemFailure(errno);
    int failure = WriteAll(fd, bytes) ? 0 : errno ? errno : EIO;
    if (::close(fd) != 0 && !failure) failure = errno;
    return failure ? SystemFailure(failure) : FileWriteStatus::Ok();
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (path.empty()) return names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

std::string MakeTemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    return MakePrivateDirectory(env && env[0] == '/' ? env : "/tmp");
}

std::mutex gResourceMutex;
std::string gResourceOverride;

std::string ExecutableDirectory() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return DirectoryOf(buffer);
}

std::string DefaultResourceDirectory() {
    if (const char* env = std::getenv("VELORA_RESOURCES"); env && env[0]) return env;
    const std::string exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        for (const char* relative : {"/Resources", "/../share/velora/Resources"}) {
            const std::string candidate = exeDir + relative;
            if (IsDirectory(candidate)) return candidate;
        }
    }
#ifdef VELORA_SOURCE_RESOURCES
    return VELORA_SOURCE_RESOURCES;
#else
    return {};
#endif
}

}  // namespace

std::string MakePrivateDirectory(const std::string& folder) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const uid_t uid = ::geteuid();
    const std::string stable = base + "/velora-" + std::to_string(uid);
    if (::mkdir(stable.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        // Someone else may have made the name first: use it only when it is
        // our own private folder and not a link to somewhere else.
        if (::lstat(stable.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
            return stable;
        }
    }
    std::string fresh = stable + "-XXXXXX";
    if (::mkdtemp(fresh.data())) return fresh;
    return {};
}

std::string TemporaryDirectory() {
    static const std::string directory = MakeTemporaryDirectory();
    return directory;
}

std::string ResourceDirectory() {
    {
        std::lock_guard<std::mutex> lock(gResourceMutex);
        if (!gResourceOverride.empty()) return gResourceOverride;
    }
    return DefaultResourceDirectory();
}

void SetResourceDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    gResourceOverride = path;
}

std::string ResourcePath(std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) return {};
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (relative.substr(start, end - start) == "..") return {};
        start = end + 1;
    }
    const std::string root = ResourceDirectory();
    if (root.empty()) return {};
    return root + "/" + std::string(relative);
}

std::string FindResourceFile(std::string_view pathOrName) {
    if (pathOrName.empty() || pathOrName.find('\0') != std::string_view::npos) return {};
    const std::string asGiven(pathOrName);
    if (asGiven.front() == '/' && FileExists(asGiven)) return asGiven;
    std::string inResources = ResourcePath(pathOrName);
    if (!inResources.empty() && FileExists(inResources)) return inResources;
    return {};
}

}  // namespace SxPlatform
