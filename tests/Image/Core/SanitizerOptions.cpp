// Under AddressSanitizer this test program treats a single allocation above
// 1 GiB as failed (operator new throws std::bad_alloc, calloc returns null)
// instead of ending the run, so that tests can reach the out-of-memory paths
// of the image library with sizes that cost nothing to ask for. No test of
// this program needs a larger block.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif
