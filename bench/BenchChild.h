#pragma once
// Work measured in a child process of its own, for the memory it peaks at.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <type_traits>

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

// Runs `work` in a child process of its own and hands back what it returned
// (a plain struct, copied through a pipe); a value-initialised one when no
// child could be made or it sent nothing whole.
template <typename Result>
Result InChild(const std::function<Result()>& work) {
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    Result result{};
    int fds[2];
    if (::pipe(fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Result r = work();
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid > 0) {
        if (::read(fds[0], &result, sizeof result) != ssize_t(sizeof result)) result = Result{};
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return result;
}

}  // namespace BenchChild
