/*
 * Reports processor counts, hands out random 32-bit draws, makes hexadecimal digests and manages
 * huge-page-aligned mappings. Each count override is an atomic where 0 means none, so any thread
 * may set or read it. Random draws come from a replaced function when one is set, else from a
 * xoshiro128** generator per thread. Each mapping's length is kept in a map keyed by its start, so
 * unmapping and length lookups need only the pointer that SxMapAtHugePage returned.
 */
#include "Foundation/SxSystem.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace SxPlatform {

namespace {
// 0 means no override; setters store only positive counts or 0.
std::atomic<int> gCpuCountOverride{0};
std::atomic<int> gThreadCountOverride{0};

int SystemCpuCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when it cannot tell; that counts as one processor.
    return n == 0 ? 1 : int(n);
}
}  // namespace

int CpuCount() {
    const int forced = gCpuCountOverride.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    return SystemCpuCount();
}

int UsableProcessorCount() {
#if defined(__linux__)
    // The processors this thread may run on (taskset, containers), which can
    // be fewer than the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // When the affinity call fails or reports no processors, the machine's count is used instead.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int n = CPU_COUNT(&allowed);
        if (n > 0) return n;
    }
#endif
    return SystemCpuCount();
}

int ThreadCount() {
    const int forced = gThreadCountOverride.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    // Asked once: every whole-image operation asks, and the answer is a system call.
    static const int usable = UsableProcessorCount();
    return usable;
}

void SetThreadCountOverride(int count) {
    gThreadCountOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

namespace {

uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// xoshiro128** state, one per thread, seeded from the system on first use.
struct ThreadGenerator {
    uint32_t s[4];
    ThreadGenerator() {
        uint64_t seed = 0;
        // Without system entropy, the clock is mixed with the object's address, so threads whose
        // generators are made in the same tick still differ.
        if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
            seed = uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                   uint64_t(reinterpret_cast<uintptr_t>(this));
        }
        // Two SplitMix64 outputs fill the four words: the first gives s[0] and s[1] as its low and
        // high halves, the second s[2] and s[3].
        for (int i = 0; i < 4; i += 2) {
            const uint64_t v = SplitMix64(seed);
            s[i] = uint32_t(v);
            s[i + 1] = uint32_t(v >> 32);
        }
    }
    // k is only 7 or 11 here, so neither shift reaches 32.
    static uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    uint32_t Next() {
        // The result is taken from s[1] before the state moves on.
        const uint32_t result = Rotl(s[1] * 5u, 7) * 9u;
        const uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 11);
        return result;
    }
};

ThreadGenerator& ThisThreadGenerator() {
    thread_local ThreadGenerator generator;
    return generator;
}

// Null means each thread's own generator is used.
std::atomic<RandomSource> gSource{nullptr};

std::string DigestHex(const EVP_MD* md, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A failed digest gives an empty string.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // The high half of each byte comes first: byte 0x3a gives "3a".
        hex.push_back(kHex[out[i] >> 4]);
        hex.push_back(kHex[out[i] & 15]);
    }
    return hex;
}

}  // namespace

uint32_t Random32() {
    const RandomSource source = gSource.load(std::memory_order_relaxed);
    return source ? source() : ThisThreadGenerator().Next();
}

void Random32Row(uint32_t* out, int64_t n) {
    if (n <= 0) return;
    if (const RandomSource source = gSource.load(std::memory_order_relaxed)) {
        for (int64_t i = 0; i < n; ++i) out[i] = source();
        return;
    }
    ThreadGenerator& shared = ThisThreadGenerator();
    // Drawing from a local copy lets the state stay in registers; writing it back means the next
    // Random32 on this thread continues the same sequence.
    ThreadGenerator g = shared;
    for (int64_t i = 0; i < n; ++i) out[i] = g.Next();
    shared = g;
}

void SetRandomSource(RandomSource source) { gSource.store(source, std::memory_order_relaxed); }

bool HasRandomSource() { return gSource.load(std::memory_order_relaxed) != nullptr; }

void SetCpuCountOverride(int count) { gCpuCountOverride.store(count > 0 ? count : 0, std::memory_order_relaxed); }

std::string Sha1Hex(const std::string& bytes) { return DigestHex(EVP_sha1(), bytes); }
std::string Md5Hex(const std::string& bytes) { return DigestHex(EVP_md5(), bytes); }

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace SxPlatform

namespace {

// Each mapping by its start: its length. Never destroyed, so that buffers
// freed during the program's exit still find it.
struct HugePageMappings {
    std::mutex lock;
    std::unordered_map<uintptr_t, size_t> lengths;
    // Mirrors the map's size, so lookups can skip the lock while nothing is mapped.
    std::atomic<size_t> count{0};
};

HugePageMappings& TheHugePageMappings() {
    // Allocated and never deleted, so it outlives static destructors.
    static HugePageMappings* mappings = new HugePageMappings;
    return *mappings;
}

}  // namespace

void* SxMapAtHugePage(size_t length, int prot, bool noReserve) {
    // Rejects zero, lengths that are not whole huge pages, and lengths whose extra page would
    // overflow.
    if (length == 0 || length % kSxHugePageBytes != 0 || length > SIZE_MAX - kSxHugePageBytes) return nullptr;
    // One huge page more than needed, so that an aligned start lies inside; the ends are given back.
    void* raw = mmap(nullptr, length + kSxHugePageBytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | (noReserve ? MAP_NORESERVE : 0),
                     -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next 2 MiB boundary: for base 0x1000, start is 0x200000, the 0x1FF000 bytes
    // before it are unmapped, and the 0x1000 bytes past start+length are unmapped below.
    const uintptr_t start = (base + kSxHugePageBytes - 1) & ~(kSxHugePageBytes - 1);
    if (start > base) munmap(raw, start - base);
    const uintptr_t end = base + length + kSxHugePageBytes;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    void* p = reinterpret_cast<void*>(start);
    HugePageMappings& m = TheHugePageMappings();
    try {
        std::lock_guard<std::mutex> hold(m.lock);
        m.lengths.emplace(start, length);
        m.count.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {  // no memory for the record: no mapping either
        munmap(p, length);
        return nullptr;
    }
    madvise(p, length, MADV_HUGEPAGE);  // only a hint: without it the pages are simply small
    return p;
}

// Only an exact start is found; the record is erased before munmap, so a second call for the same
// pointer returns false.
bool SxUnmapHugePage(void* start) {
    HugePageMappings& m = TheHugePageMappings();
    if (!start || m.count.load(std::memory_order_relaxed) == 0) return false;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        const auto found = m.lengths.find(reinterpret_cast<uintptr_t>(start));
        if (found == m.lengths.end()) return false;
        length = found->second;
        m.lengths.erase(found);
        m.count.fetch_sub(1, std::memory_order_relaxed);
    }
    // Unmapped outside the lock, so other threads' lookups do not wait on the system call.
    munmap(start, length);
    return true;
}

size_t SxHugePageMappingLength(const void* start) {
    HugePageMappings& m = TheHugePageMappings();
    if (!start || m.count.load(std::memory_order_relaxed) == 0) return 0;
    std::lock_guard<std::mutex> hold(m.lock);
    const auto found = m.lengths.find(reinterpret_cast<uintptr_t>(start));
    return found == m.lengths.end() ? 0 : found->second;
}
