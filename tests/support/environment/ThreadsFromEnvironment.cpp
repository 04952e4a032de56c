// Linked into every test program: VELORA_TEST_THREADS=N runs the whole
// program with N threads for the image library's whole-image operations and
// bands of a single row, so that a test of exact bytes checks the threaded
// paths too (the build registers the pinned-output tests again with it).

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ForcedThreads.h"

namespace {

class ThreadsFromEnvironment : public ::testing::Environment {
public:
    explicit ThreadsFromEnvironment(int count) : count_(count) {}
    void SetUp() override { ForcedThreads::Apply(count_); }
    void TearDown() override { ForcedThreads::Apply(0); }

private:
    int count_;
};

const bool kRegistered = [] {
    const char* value = std::getenv("VELORA_TEST_THREADS");
    const int count = value ? std::atoi(value) : 0;
    if (count > 0) ::testing::AddGlobalTestEnvironment(new ThreadsFromEnvironment(count));
    return true;
}();

}  // namespace
