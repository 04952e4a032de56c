#pragma once
// Operating-system services the image library relies on: processor count,
// random sources and text digests. No Qt.

#include <cstddef>
#include <cstdint>
#include <string>

namespace SxPlatform {

// Number of processors, at least 1 (the override below when one is set).
int CpuCount();

// A uniformly distributed 32-bit draw from the unseeded source. The default
// source is a fast generator per thread, seeded once from the system's
// entropy; a call costs a few nanoseconds (the system call behind a
// cryptographic source would dominate per-pixel users such as dithering).
uint32_t Random32();
// n draws into out[0..n-1]: exactly the values n calls of Random32 would give
// in turn (the replaced source, when set, is called n times in order), with
// the generator's state kept in registers across the row.
void Random32Row(uint32_t* out, int64_t n);

// Replaces the unseeded source for the whole process (tests use it to make
// dithered or randomised results predictable); nullptr restores the default.
using RandomSource = uint32_t (*)();
void SetRandomSource(RandomSource source);

// Replaces the processor count for the whole process (tests use it to run the
// one-thread and the two-thread paths of the threaded filters on any
// machine); a count of 0 or below restores the system's.
void SetCpuCountOverride(int count);

// Whether a replaced random source is installed (see SetRandomSource): code
// that spreads its draws over threads keeps them in one order while it is.
bool HasRandomSource();

// The processors the calling thread may run on (its affinity), which can be
// fewer than the machine has; at least 1.
int UsableProcessorCount();
// Number of threads the image library's whole-image operations run on: the
// usable processors when first asked, unless an override is set. The results do not
// depend on it, only the time they take.
int ThreadCount();
// Sets that number for the whole process; 0 or below restores every processor.
void SetThreadCountOverride(int count);

// Lower-case hexadecimal SHA-1 and MD5 digests of a byte string.
std::string Sha1Hex(const std::string& bytes);
std::string Md5Hex(const std::string& bytes);

// Monotonic seconds, for the debugging timer.
double NowSeconds();

}  // namespace SxPlatform

// The one pair of doors for the program's large mappings (pixel buffers,
// buffers made ready, undo tiles, a file's bytes, the XML reader's room):
// each is made by SxMapAtHugePage, which records its length, and given back
// by SxUnmapHugePage, which finds that length again, so that no owner keeps
// a length of its own. Any thread.
//
// A private anonymous mapping of `length` bytes (a multiple of 2 MiB) that
// starts on a huge-page boundary and is advised to use huge pages, with the
// protection `prot` (PROT_NONE with `noReserve` sets address space aside
// for later use); null when none can be had.
void* SxMapAtHugePage(size_t length, int prot, bool noReserve);
// Unmaps the whole mapping SxMapAtHugePage made at `start`; false, and
// nothing done, for any other pointer (null, one inside a mapping, one
// already unmapped).
bool SxUnmapHugePage(void* start);
// The length SxMapAtHugePage recorded for the mapping at `start`; 0 for any
// other pointer.
size_t SxHugePageMappingLength(const void* start);
constexpr size_t kSxHugePageBytes = size_t(2) << 20;
