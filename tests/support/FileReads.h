#pragma once
// How many bytes this process has read from files, for the tests that show a
// large file is read only as far as its picture can need.

#include <cstdint>
#include <cstdio>

// Bytes this process has read from files so far (its "rchar" count).
inline uint64_t BytesReadSoFar() {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[128];
    unsigned long bytes = 0;
    while (std::fgets(line, sizeof line, io)) {
        if (std::sscanf(line, "rchar: %lu", &bytes) == 1) break;
    }
    std::fclose(io);
    return bytes;
}
