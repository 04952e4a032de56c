/*
 * Finds and reads checked-in test files, makes temporary folders that last one object's lifetime,
 * and reports how many bytes the process has read. Failures are recorded as non-fatal test
 * expectations, so the calling test keeps running.
 */
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string FixturePath(const std::string& relative) {
    fs::path root;
    // A non-empty VELORA_SOURCE_DIR wins; otherwise the root comes from where this source file was
    // compiled, so a file at tests/support/Fixtures.cpp gives tests/fixtures.
    if (const char* source = std::getenv("VELORA_SOURCE_DIR"); source && source[0]) {
        root = fs::path(source) / "tests" / "fixtures";
    } else {
        root = fs::path(__FILE__).parent_path().parent_path() / "fixtures";
    }
    return (root / relative).string();
}

std::string ReadFixture(const std::string& relative) {
    std::ifstream in(FixturePath(relative), std::ios::binary);
    // A missing file fails the test without stopping it, and the returned contents are then empty.
    EXPECT_TRUE(in.good()) << "missing fixture " << FixturePath(relative);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "velora-test-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty, and the destructor then
    // removes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "cannot make a scratch folder";
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

void ScratchFolder::Write(const std::string& relative, const std::string& bytes) const {
    const fs::path file = fs::path(path_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << file;
}

uint64_t BytesReadSoFar() {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[128];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, io)) {
        // Only the first line that starts with rchar is used; 0 is returned when /proc/self/io
        // cannot be opened, as on systems that lack it.
        if (std::sscanf(line, "rchar: %lu", &bytes) == 1) break;
    }
    std::fclose(io);
    return bytes;
}
