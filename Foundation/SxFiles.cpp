#include "Foundation/SxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace SxPlatform {

namespace {

// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadFile(const std::string& path, uint64_t maxBytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    FdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    try {
        bytes.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank while we read it
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool WriteFileInPlace(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes);
    return (::close(fd) == 0) && ok;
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
