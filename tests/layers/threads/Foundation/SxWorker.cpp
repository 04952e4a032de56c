#include <future>
#include <thread>

// Asking how many cores there are starts no thread.
unsigned Cores() { return std::thread::hardware_concurrency(); }

std::future<int> Later() {
    return std::async(std::launch::async, [] { return 1; });
}
