#pragma once
// Work measured in a child process of its own, for the memory it peaks at.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace BenchChild {

// Peak resident kilobytes of a child process that runs `work` once; -1 when
// no child could be made.
inline long ChildPeakKb(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

}  // namespace BenchChild
