#include "Foundation/SxJobs.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Foundation/Scheduler.h"

struct SxJob::State {
    const char* name = "";
    SxJobPriority priority = SxJobPriority::Normal;
    std::function<void(const SxJobStop&)> work;
    Scheduler* reportTo = nullptr;
    std::function<void()> report;
    SxJobStop stop{false};
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

namespace {

using State = SxJob::State;

// The nice value of an idle job's thread: the lowest priority there is.
constexpr int kIdleNice = 19;
// The most threads kept waiting; a thread whose job ends when this many
// wait already ends too.
constexpr size_t kMostKept = 16;

int ThisThreadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno == 0 ? nice : 0;
}

// A thread of the set, with the job it is handed. Made by the one who
// starts its thread, deleted by the thread itself when it ends.
struct Worker {
    std::condition_variable wake;
    std::shared_ptr<State> job;  // under the set's lock
    int nice = 0;                // the thread's nice value; its own
};

// Posts a job's report; one that finds no memory to be posted is lost.
void Report(Scheduler* to, std::function<void()> report) noexcept {
    if (!to || !report) return;
    try {
        to->postFromAnyThread(std::move(report));
    } catch (const std::bad_alloc&) {
    }
}

// Runs the job's work and ends it: the work and what it holds go first,
// then the report is posted, then waiters learn that it has ended.
void RunJob(State& job) noexcept {
    job.work(job.stop);
    job.work = nullptr;
    Report(job.reportTo, std::move(job.report));
    job.report = nullptr;
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.done = true;
    }
    job.ended.notify_all();
}

// The one set of threads. It lives as long as the process: threads that
// wait for jobs when the process ends just end with it.
class ThreadSet;
ThreadSet& TheThreads();

class ThreadSet {
public:
    ThreadSet() : normalNice_(ThisThreadNice()) {
        // A child made by fork has only the thread that forked: the kept
        // threads are not there, and a job handed to one would never run.
        // The set is held across the fork, so the child starts from a set
        // in order, with none kept.
        pthread_atfork([] { TheThreads().lock_.lock(); }, [] { TheThreads().lock_.unlock(); },
                       [] {
                           ThreadSet& threads = TheThreads();
                           threads.kept_.clear();  // their records stay: their threads are gone
                           threads.lock_.unlock();
                       });
    }

    void Start(std::shared_ptr<State> job) {
        const int wanted = Nice(job->priority);
        {
            std::lock_guard<std::mutex> hold(lock_);
            // A kept thread whose priority is the job's, else (for an idle
            // job) one of higher priority, which can lower its own; a thread
            // can never raise its priority again.
            auto best = kept_.end();
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if ((*it)->nice > wanted) continue;
                if (best == kept_.end() || (*it)->nice > (*best)->nice) best = it;
            }
            if (best != kept_.end()) {
                Worker* worker = *best;
                kept_.erase(best);
                worker->job = std::move(job);
                worker->wake.notify_one();
                return;
            }
        }
        Worker* worker = nullptr;
        try {
            worker = new Worker;
            worker->job = job;
            std::thread([this, worker] { Loop(worker); }).detach();
        } catch (...) {
            // No thread to be had (std::system_error, or no memory for it):
            // the work runs here.
            delete worker;
            RunJob(*job);
        }
    }

    int Kept() {
        std::lock_guard<std::mutex> hold(lock_);
        return int(kept_.size());
    }

private:
    int Nice(SxJobPriority priority) const {
        return priority == SxJobPriority::Idle ? std::max(kIdleNice, normalNice_) : normalNice_;
    }

    void Loop(Worker* worker) {
        worker->nice = ThisThreadNice();
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            worker->wake.wait(hold, [worker] { return worker->job != nullptr; });
            std::shared_ptr<State> job = std::move(worker->job);
            hold.unlock();
            Prepare(worker, *job);
            RunJob(*job);
            job.reset();
            hold.lock();
            if (kept_.size() >= kMostKept) break;
            kept_.push_back(worker);
        }
        hold.unlock();
        delete worker;
    }

    // The thread takes the job's name and priority.
    void Prepare(Worker* worker, const State& job) const {
        char name[16] = {};
        std::strncpy(name, job.name, sizeof name - 1);
        pthread_setname_np(pthread_self(), name);
        const int wanted = Nice(job.priority);
        if (worker->nice < wanted && setpriority(PRIO_PROCESS, id_t(gettid()), wanted) == 0) worker->nice = wanted;
    }

    const int normalNice_;
    std::mutex lock_;
    std::vector<Worker*> kept_;  // waiting for a job
};

ThreadSet& TheThreads() {
    static ThreadSet* const threads = new ThreadSet;  // never destroyed: see ThreadSet
    return *threads;
}

}  // namespace

SxJob& SxJob::operator=(SxJob&& other) noexcept {
    if (this != &other) {
        End();
        state_ = std::move(other.state_);
    }
    return *this;
}

SxJob::~SxJob() { End(); }

void SxJob::Cancel() {
    if (state_) state_->stop.store(true, std::memory_order_relaxed);
}

void SxJob::Wait() {
    if (!state_) return;
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->ended.wait(hold, [this] { return state_->done; });
}

bool SxJob::Done() const {
    if (!state_) return true;
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->done;
}

void SxJob::End() {
    Cancel();
    Wait();
    state_.reset();
}

SxJob SxStartJob(const char* name, SxJobPriority priority, std::function<void(const SxJobStop& stop)> work,
                 Scheduler* reportTo, std::function<void()> report) {
    SxJob handle;
    if (!work) return handle;
    std::shared_ptr<SxJob::State> state;
    try {
        state = std::make_shared<SxJob::State>();
    } catch (const std::bad_alloc&) {
        // No memory for the job's record: the work runs here, and so does
        // its report.
        const SxJobStop going{false};
        work(going);
        Report(reportTo, std::move(report));
        return handle;
    }
    state->name = name ? name : "";
    state->priority = priority;
    state->work = std::move(work);
    state->reportTo = reportTo;
    state->report = std::move(report);
    handle.state_ = state;
    TheThreads().Start(std::move(state));
    return handle;
}

SxJobQueue::~SxJobQueue() {
    Wait();
    SxJob last;
    {
        std::lock_guard<std::mutex> hold(lock_);
        last = std::move(job_);
    }
}  // the last job ends here: it has nothing left to run

void SxJobQueue::Add(std::function<void()> piece) {
    if (!piece) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queued_.push_back(std::move(piece));
        ++pending_;
        if (running_) return;  // the running job takes it
        running_ = true;
    }
    // Started outside the lock: without a thread the job runs here.
    SxJob next = SxStartJob(name_, priority_, [this](const SxJobStop&) { RunQueued(); });
    SxJob before;
    {
        std::lock_guard<std::mutex> hold(lock_);
        before = std::move(job_);
        job_ = std::move(next);
    }
}  // the job before has found the queue empty: it ends here

int SxJobQueue::Pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pending_;
}

void SxJobQueue::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    ran_.wait(hold, [this] { return pending_ == 0; });
}

void SxJobQueue::RunQueued() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!queued_.empty()) {
        std::function<void()> piece = std::move(queued_.front());
        queued_.pop_front();
        hold.unlock();
        piece();
        piece = nullptr;  // what it holds goes before it counts as run
        hold.lock();
        --pending_;
        ran_.notify_all();
    }
    running_ = false;
}

int SxKeptJobThreads() { return TheThreads().Kept(); }
