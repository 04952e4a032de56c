#pragma once
// Files for the tests: checked-in fixtures and private scratch folders.

#include <cstdint>
#include <string>

// The path of a checked-in file below tests/fixtures ("keyed-archive/x.bplist").
std::string FixturePath(const std::string& relative);
// The whole contents of a file; fails the calling test when it cannot be read.
std::string ReadFixture(const std::string& relative);

// A new empty folder that is removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    // "<folder>/<relative>"
    std::string File(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes a file (making its parent folders).
    void Write(const std::string& relative, const std::string& bytes) const;

private:
    std::string path_;
};

// Bytes this process has read from files so far (its rchar).
uint64_t BytesReadSoFar();
