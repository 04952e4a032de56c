#pragma once
// The processor time a piece of work takes, every thread of the process
// counted. Unlike the wall clock, a loaded machine does not stretch it: a
// test can tell work that ends at once from work that runs on and on (a loop
// over a huge radius or length) however busy the machine is.

#include <time.h>

template <typename Work>
double ProcessorSeconds(Work&& work) {
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
}
