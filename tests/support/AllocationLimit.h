#pragma once
// Include in exactly one source file of a test program. Under
// AddressSanitizer the program then treats a single allocation above 1 GiB as
// failed (operator new throws std::bad_alloc, calloc returns null) instead of
// ending the run, so that tests can reach the out-of-memory paths of the
// image library with sizes that cost nothing to ask for. No test of such a
// program may need a larger block.

#if defined(__SANITIZE_ADDRESS__)
#define VELORA_ALLOCATION_LIMIT 1
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#else
#define VELORA_ALLOCATION_LIMIT 0
#endif
