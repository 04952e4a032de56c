// Saving a 200 MB file over an existing 200 MB one, as a project document is
// saved over itself: the wait of the caller of WriteFileAtomically, beside
// the same bytes written plainly to a new file (write, flush, close), the
// same write renamed over the old file (so that the rename frees the old
// file's blocks inside the wait), and a memcpy of the same bytes.
//
// The part of the wait that the replacing itself costs, apart from the
// disk's time for the bytes, is the part after the flush (naming, closing,
// renaming, and freeing the old blocks where that happens in the call):
// after_flush_ms, beside the plain rename over the old file that frees its
// blocks inside the call. BM_SaveOverFileAfterFlush times that part of the
// save alone, found through the fault hook (which writes in small pieces, so
// its whole time says nothing).
//
// Counters: freed_ms, how long after the call the old file's blocks were
// freed on the saver's own thread (WaitForReplacedFilesFreed).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchImages.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxTrace.h"

namespace {

constexpr size_t kBytes = size_t(200) << 20;

// A fresh folder on the disk of TMPDIR (or /tmp); empty when none can be made.
std::string MakeFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string name = std::string(env && env[0] == '/' ? env : "/tmp") + "/velora-save-XXXXXX";
    return ::mkdtemp(name.data()) ? name : std::string();
}

const std::string& Contents(char seed) {
    static std::string bytes[2];
    std::string& b = bytes[seed & 1];
    if (b.empty()) {
        b.resize(kBytes);
        for (size_t i = 0; i < kBytes; ++i) b[i] = char(((i * 2654435761u) >> 24) ^ size_t(seed));
    }
    return b;
}

double NowMs() { return double(SxPlatform::MonotonicNanoseconds()) / 1e6; }

// Writes, flushes and closes a new file at `path`; false on any failure.
bool PlainWrite(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

enum class Way { Save, SaveAfterFlush, PlainNewFile, PlainRenameOver };

// When the save had flushed its file: the first Close asked after the Sync.
double gFlushedMs = 0;
int NoteFlushed(SxPlatform::WriteStep step, size_t) {
    if (step == SxPlatform::WriteStep::Close && gFlushedMs == 0) gFlushedMs = NowMs();
    return 0;
}

void RunSave(benchmark::State& state, Way way) {
    const std::string folder = MakeFolder();
    if (folder.empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string target = folder + "/work.vlx", fresh = folder + "/fresh.bin";
    const std::string& oldBytes = Contents('o');
    const std::string& newBytes = Contents('n');
    double freedMs = 0, afterFlushMs = 0;
    for (auto _ : state) {
        // The old file, on the disk and in the page cache as after a save.
        ::unlink(fresh.c_str());
        if (!PlainWrite(target, oldBytes)) {
            state.SkipWithError("cannot write the old file");
            break;
        }
        ::sync();
        bool ok = false;
        gFlushedMs = 0;
        if (way == Way::SaveAfterFlush) SxPlatform::SetWriteFault(&NoteFlushed);
        double start = NowMs(), flushed = 0;
        switch (way) {
            case Way::Save:
            case Way::SaveAfterFlush:
                ok = SxPlatform::WriteFileAtomically(target, newBytes).ok();
                flushed = gFlushedMs;
                break;
            case Way::PlainNewFile:
                ok = PlainWrite(fresh, newBytes);
                flushed = NowMs();
                break;
            case Way::PlainRenameOver:
                ok = PlainWrite(fresh, newBytes);
                flushed = NowMs();
                ok = ok && ::rename(fresh.c_str(), target.c_str()) == 0;
                break;
        }
        const double end = NowMs();
        SxPlatform::SetWriteFault(nullptr);
        if (flushed > 0) afterFlushMs += end - flushed;
        if (way == Way::SaveAfterFlush) start = flushed;
        SxPlatform::WaitForReplacedFilesFreed();
        freedMs += NowMs() - end;
        if (!ok) {
            state.SkipWithError("the write failed");
            break;
        }
        state.SetIterationTime((end - start) / 1e3);
    }
    ::unlink(fresh.c_str());
    ::unlink(target.c_str());
    ::rmdir(folder.c_str());
    const double runs = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["freed_ms"] = freedMs / runs;
    if (way != Way::Save) state.counters["after_flush_ms"] = afterFlushMs / runs;
    if (way != Way::SaveAfterFlush) SetBenchBytes(state, int64_t(kBytes));
}

void BM_SaveOverFile(benchmark::State& state) { RunSave(state, Way::Save); }
BENCHMARK(BM_SaveOverFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveOverFileAfterFlush(benchmark::State& state) { RunSave(state, Way::SaveAfterFlush); }
BENCHMARK(BM_SaveOverFileAfterFlush)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainWriteNewFile(benchmark::State& state) { RunSave(state, Way::PlainNewFile); }
BENCHMARK(BM_PlainWriteNewFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainWriteRenamedOver(benchmark::State& state) { RunSave(state, Way::PlainRenameOver); }
BENCHMARK(BM_PlainWriteRenamedOver)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MemcpySaveBytes(benchmark::State& state) { RunMemcpyReference(state, kBytes); }
BENCHMARK(BM_MemcpySaveBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
