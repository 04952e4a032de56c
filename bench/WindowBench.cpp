// What the user waits for in the real window at 24 megapixels: the program
// `velora` under xvfb-run with a 6000 x 4000 JPEG of natural-looking content
// (made at run time), driven by real input from xdotool
// (tests/support/WindowSession.h) and timed by the trace the program writes
// when VELORA_TRACE names a file (Foundation/SxTrace.h): input received,
// work started and done, frame painted, all on the monotonic clock.
//
// Each BM_Window_* benchmark is one action of the window; its time is the
// wait from the input the program received (or the program's start) to the
// first frame painted after the work, the median of several repetitions.
// Counters: fixed_delay_ms (the deferred steps' delays inside that wait) and
// beyond_delays_ms (the wait less those); the action's traced parts (the
// save's, the open's, the render's) in milliseconds, and how long the work
// behind the user's back ran inside the wait (during_*_ms: the ready store's
// jobs, a replaced file's late close). Each BM_Library_* benchmark beside
// it runs the same work in this process on the application controller with a
// hand-moved clock (no delays, no window), on the same photo.
//
// Besides the median of its repetitions, each window benchmark reports the
// first occurrence (`_first`: the first time of the action in the program's
// life, which pays for whatever it makes anew) and the worst (`_worst`). A
// wait below its fixed delays means the trace's events were matched wrongly:
// that benchmark fails, and so does the run (exit status 1).
//
// Skipped where xvfb-run or xdotool is not installed. VELORA_WINDOW_PROGRAM
// names another build of the program to measure (an earlier one, for its
// figures beside these). VELORA_WINDOW_PHOTO names a photo file to work on in
// place of the made landscape (a real camera photo, say).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Effects/GenericEffectController.h"
#include "Foundation/SxTrace.h"
#include "HeadlessController.h"
#include "support/WindowSession.h"

namespace {

using WindowDriving::Session;

constexpr int kMadePhotoWidth = 6000;
constexpr int kMadePhotoHeight = 4000;
constexpr int64_t kWaitNs = int64_t(240) * 1000000000;

// ---- The photo and the project ----

// A landscape of natural-looking content: a sky graded toward the horizon
// with a sun, layered hills with their own shading, fine texture like
// foliage and grain, and hard edges where the hills meet the sky.
QImage NaturalPhoto() {
    QImage image(kMadePhotoWidth, kMadePhotoHeight, QImage::Format_RGB32);
    std::vector<int> ridge1(kMadePhotoWidth), ridge2(kMadePhotoWidth);
    for (int x = 0; x < kMadePhotoWidth; ++x) {
        const double u = double(x) / kMadePhotoWidth;
        ridge1[size_t(x)] = int(kMadePhotoHeight * (0.45 + 0.08 * std::sin(u * 7.1) + 0.03 * std::sin(u * 23.0 + 1.0)));
        ridge2[size_t(x)] = int(kMadePhotoHeight * (0.62 + 0.05 * std::sin(u * 4.3 + 2.0) + 0.02 * std::sin(u * 41.0)));
    }
    uint32_t seed = 2463534242u;
    auto noise = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return int(seed & 31) - 16;
    };
    const double sunX = kMadePhotoWidth * 0.7, sunY = kMadePhotoHeight * 0.22, sunR = kMadePhotoHeight * 0.06;
    for (int y = 0; y < kMadePhotoHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / kMadePhotoHeight;
        for (int x = 0; x < kMadePhotoWidth; ++x) {
            int r, g, b;
            if (y < ridge1[size_t(x)]) {
                const double d = std::hypot(x - sunX, y - sunY);
                const double glow = d < sunR ? 1.0 : std::exp(-(d - sunR) / (kMadePhotoHeight * 0.1));
                r = int(90 + 120 * v + 140 * glow);
                g = int(140 + 80 * v + 110 * glow);
                b = int(230 - 40 * v + 20 * glow);
                const int n = noise() / 8;
                r += n, g += n, b += n;
            } else if (y < ridge2[size_t(x)]) {
                const double shade = 0.6 + 0.4 * std::sin(x * 0.002 + y * 0.004);
                const int n = noise();
                r = int(60 * shade) + n;
                g = int(110 * shade) + n + (noise() >> 1);
                b = int(50 * shade) + n / 2;
            } else {
                const double shade = 0.5 + 0.5 * std::sin(x * 0.0011 - y * 0.003) * std::cos(y * 0.0007);
                const int n = noise() + noise();
                r = int(120 * shade + 40) + n;
                g = int(95 * shade + 30) + n;
                b = int(40 * shade + 20) + n / 2;
            }
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// The files every benchmark here works on, made once.
struct Files {
    QTemporaryDir temp;
    QString photo;    // the JPEG
    QString project;  // a project document of eight painted layers on the photo
    bool ok = false;

    Files() {
        const QString given = qEnvironmentVariable("VELORA_WINDOW_PHOTO");
        if (!given.isEmpty()) {
            photo = given;
            ok = QFile::exists(given);
            if (!ok) std::fprintf(stderr, "window: VELORA_WINDOW_PHOTO names no file: %s\n", qPrintable(given));
            return;
        }
        photo = temp.filePath("landscape.jpg");
        ok = NaturalPhoto().save(photo, "JPEG", 90);
    }
};

// Destroyed at exit, which removes the files.
Files& TheFiles() {
    static Files files;
    return files;
}

// ---- The headless controller (the library reference) ----

struct Reference : BenchController::Headless {
    bool ok = false;
    QSize size;  // the photo as it opens (turned upright)
    Reference() {
        controller->loadImage(TheFiles().photo);
        clock.runAll();
        // Its workers are done before any window is timed: never beside one.
        controller->waitForBuffersAhead();
        clock.runAll();
        const SxImageRgbaBytes* shown = controller->document().paintPreviewImage();
        ok = shown != nullptr;
        if (ok) size = QSize(int(shown->width), int(shown->height));
    }
    Velora_MacAppDelegate& c() { return *controller; }
    // A stroke across the photo at a fraction of its height.
    void Stroke(double fy) {
        const double y = size.height() * fy;
        c().mouseClick(QPointF(0.1 * size.width(), y));
        for (double fx = 0.15; fx < 0.9; fx += 0.05) c().mouseDrag(QPointF(fx * size.width(), y));
        c().mouseRelease(QPointF(0.9 * size.width(), y));
    }
};

Reference& TheReference() {
    static Reference reference;  // destroyed at exit, with its folder
    return reference;
}

// The size of the photo as the program shows it.
QSize PhotoSize() {
    const QSize size = TheReference().size;
    return size.isValid() ? size : QSize(kMadePhotoWidth, kMadePhotoHeight);
}

// Makes the project document once: the photo with eight layers, each with
// strokes of its own, written by the controller.
const QString& ProjectFile() {
    Files& files = TheFiles();
    if (files.project.isEmpty()) {
        BenchController::Headless maker;
        Velora_MacAppDelegate& c = *maker.controller;
        c.loadImage(files.photo);
        maker.clock.runAll();
        LayerManager& stack = c.document().layerManager();
        const QSize size = PhotoSize();
        const double sx = size.width() / double(kMadePhotoWidth), sy = size.height() / double(kMadePhotoHeight);
        for (int layer = 0; layer < LayerManager::kMaxLayers; ++layer) {
            if (layer > 0) stack.addLayerButton();
            const double y = kMadePhotoHeight * (0.08 + 0.11 * layer);
            c.mouseClick(QPointF(sx * (500 + 200 * layer), sy * y));
            for (double x = 700; x < 5000; x += 250)
                c.mouseDrag(QPointF(sx * (x + 100 * layer), sy * (y + 200 * std::sin(x))));
            c.mouseRelease(QPointF(sx * 5000, sy * y));
        }
        const QString path = files.temp.filePath("eight-layers.vlx");
        c.saveProject(path);
        if (QFile::exists(path) && stack.LayerCount() == LayerManager::kMaxLayers) files.project = path;
    }
    return files.project;
}

// ---- The window ----

double Ms(int64_t ns) { return double(ns) / 1e6; }

// The events of the program's trace file.
class Trace {
public:
    explicit Trace(QString path) : path_(std::move(path)) {}

    // Time of the first event `name` at or after `after` (ns), waiting for it
    // up to a minute; nothing when it never comes.
    std::optional<int64_t> WaitFor(const char* name, int64_t after) {
        const int64_t until = SxPlatform::MonotonicNanoseconds() + kWaitNs;
        for (;;) {
            Read();
            for (const auto& [t, event] : events_)
                if (t >= after && event == name) return t;
            if (SxPlatform::MonotonicNanoseconds() > until) return std::nullopt;
            QThread::msleep(2);
        }
    }
    // Time of the last event `name` in [after, before); nothing when none
    // came (events already read only).
    std::optional<int64_t> LastBefore(const char* name, int64_t after, int64_t before) {
        Read();
        std::optional<int64_t> last;
        for (const auto& [t, event] : events_)
            if (t >= after && t < before && event == name) last = t;
        return last;
    }
    // True when `name` happened at or after `after`.
    bool Happened(const char* name, int64_t after) {
        Read();
        for (const auto& [t, event] : events_)
            if (t >= after && event == name) return true;
        return false;
    }
    // The spans of `work` ("<work>.start" to the next "<work>.done") that
    // overlap [from, to): their milliseconds inside it, summed (events
    // already read only; a span not yet done counts up to `to`).
    double OverlapMs(const std::string& work, int64_t from, int64_t to) {
        Read();
        const std::string start = work + ".start", done = work + ".done";
        std::vector<int64_t> open;  // starts not yet done, the earliest first
        int64_t sum = 0;
        const auto add = [&](int64_t a, int64_t b) {
            a = std::max(a, from), b = std::min(b, to);
            if (b > a) sum += b - a;
        };
        for (const auto& [t, event] : events_) {
            if (event == start) {
                open.push_back(t);
            } else if (event == done && !open.empty()) {
                add(open.front(), t);
                open.erase(open.begin());
            }
        }
        for (int64_t a : open) add(a, to);
        return Ms(sum);
    }
    // The milliseconds of the spans of `work` that start in [from, to),
    // summed, each whole (waiting for its end).
    double SpanMs(const std::string& work, int64_t from, int64_t to) {
        Read();
        std::vector<int64_t> starts;
        for (const auto& [t, event] : events_)
            if (t >= from && t < to && event == work + ".start") starts.push_back(t);
        double sum = 0.0;
        for (const int64_t t : starts)
            if (const std::optional<int64_t> done = WaitFor((work + ".done").c_str(), t)) sum += Ms(*done - t);
        return sum;
    }
    void Clear() {
        events_.clear();
        QFile::remove(path_);
        offset_ = 0;
    }

private:
    void Read() {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return;
        file.seek(offset_);
        const QByteArray data = file.readAll();
        const int end = data.lastIndexOf('\n') + 1;  // whole lines only
        for (const QByteArray& line : data.left(end).split('\n')) {
            const int space = line.indexOf(' ');
            if (space <= 0) continue;
            events_.emplace_back(line.left(space).toLongLong(), line.mid(space + 1).toStdString());
        }
        offset_ += end;
    }

    QString path_;
    qint64 offset_ = 0;
    std::vector<std::pair<int64_t, std::string>> events_;
};

// One program on the X server with its trace.
struct Window {
    QTemporaryDir temp;
    std::unique_ptr<Session> session;
    std::unique_ptr<Trace> trace;
    std::string error;
    int64_t startedAt = 0;

    // Starts the server, then the program with `file`.
    bool Start(const QString& file) {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
            error = "xvfb-run or xdotool is not installed";
            return false;
        }
        session = std::make_unique<Session>(temp.path());
        trace = std::make_unique<Trace>(temp.filePath("trace.txt"));
        return session->StartServer(xvfbRun, &error) && Restart(file);
    }
    // (Re)starts the program with `file` on the running server.
    bool Restart(const QString& file) {
        session->StopProgram();
        trace->Clear();
        startedAt = SxPlatform::MonotonicNanoseconds();
        return session->StartProgram({file}, {{"VELORA_TRACE", temp.filePath("trace.txt")}}, &error);
    }
    // Waits until the first picture of the open file is painted; its time.
    std::optional<int64_t> FirstPicture() {
        const std::optional<int64_t> rendered = trace->WaitFor("render.done", startedAt);
        if (!rendered) return std::nullopt;
        return trace->WaitFor("frame", *rendered);
    }
    // Waits for a widget to be shown.
    bool Shown(const QString& widget) {
        for (int i = 0; i < 100; ++i) {
            if (session->Shown(widget)) return true;
            QThread::msleep(100);
        }
        return false;
    }
    // Waits until no render has started for `quietMs`.
    void Settle(int quietMs = 700) {
        for (;;) {
            const int64_t since = SxPlatform::MonotonicNanoseconds();
            QThread::msleep(quietMs);
            if (!trace->Happened("render.start", since) && !trace->Happened("composite.start", since)) return;
            (void)trace->WaitFor("frame", since);
        }
    }
};

// The photo session: started once with the photo, its first picture shown.
// Ended at exit (the program, then the X server).
Window* PhotoWindow(benchmark::State& state) {
    static std::unique_ptr<Window> window;
    static bool tried = false;
    if (!tried) {
        tried = true;
        (void)PhotoSize();  // the in-process reference opens the photo first, not while the window is timed
        window = std::make_unique<Window>();
        if (!TheFiles().ok || !window->Start(TheFiles().photo) || !window->FirstPicture()) {
            std::fprintf(stderr, "window: %s\n", window->error.empty() ? "the photo never showed" : window->error.c_str());
            window.reset();
        }
    }
    if (!window) state.SkipWithError("the window did not start with the photo");
    return window.get();
}

// Set when a wait came out shorter than its fixed delays.
bool gMatchingError = false;

// Records one measured wait. A wait shorter than the delays inside it cannot
// be: the events were matched wrongly, and the benchmark fails.
void Report(benchmark::State& state, int64_t waitedNs, double fixedDelayMs) {
    const double beyond = Ms(waitedNs) - fixedDelayMs;
    if (beyond < 0.0) {
        gMatchingError = true;
        std::fprintf(stderr, "window: a wait of %.1f ms, less than its fixed delays of %.1f ms\n", Ms(waitedNs),
                     fixedDelayMs);
        state.SkipWithError("a wait below its fixed delays: the trace's events were matched wrongly");
        return;
    }
    state.SetIterationTime(double(waitedNs) / 1e9);
    state.counters["fixed_delay_ms"] = fixedDelayMs;
    state.counters["beyond_delays_ms"] = beyond;
}

// The counter of a traced span's milliseconds: "file.late-close" is
// file_late_close_ms.
std::string PartCounter(const std::string& work) {
    std::string name = work;
    std::replace(name.begin(), name.end(), '.', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_ms";
}

// Where a wait in [from, to) went: the parts of the action that the program
// traces (each span that starts inside it, whole), and the work behind the
// user's back that ran meanwhile (its milliseconds inside the wait: the
// ready store's jobs, of which the idle one's time held still is
// during_ready_held_ms, a replaced file's late close).
void ReportParts(benchmark::State& state, Trace& trace, std::initializer_list<const char*> parts, int64_t from,
                 int64_t to) {
    for (const char* part : parts) state.counters[PartCounter(part)] = trace.SpanMs(part, from, to);
    for (const char* behind : {"ready.idle", "ready.held", "ready.soon", "file.late-close"})
        state.counters["during_" + PartCounter(behind)] = trace.OverlapMs(behind, from, to);
}

// The statistics every window benchmark reports beside the mean and median.
double FirstOf(const std::vector<double>& v) { return v.empty() ? 0.0 : v.front(); }
double WorstOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// A window benchmark: one wait per repetition, `repetitions` of them.
#define WINDOW_BENCHMARK(function, repetitions)                                                     \
    BENCHMARK(function)                                                                              \
        ->Iterations(1)                                                                              \
        ->Repetitions(repetitions)                                                                   \
        ->UseManualTime()                                                                            \
        ->Unit(benchmark::kMillisecond)                                                              \
        ->ComputeStatistics("first", FirstOf)                                                        \
        ->ComputeStatistics("worst", WorstOf)

// An action of the window: `act` sends the input; the wait runs from the
// input event `input` the program received to the first frame after the
// work's event `done`.
void MeasureAction(benchmark::State& state, Window& w, const char* input, const char* done, double fixedDelayMs,
                   const std::function<void()>& act) {
    const int64_t sent = SxPlatform::MonotonicNanoseconds();
    act();
    const std::optional<int64_t> received = w.trace->WaitFor(input, sent);
    const std::optional<int64_t> finished = received ? w.trace->WaitFor(done, *received) : std::nullopt;
    const std::optional<int64_t> frame = finished ? w.trace->WaitFor("frame", *finished) : std::nullopt;
    if (!frame) {
        state.SkipWithError((std::string("the window never reported ") + done).c_str());
        return;
    }
    Report(state, *frame - *received, fixedDelayMs);
    const std::string work(done, std::string_view(done).rfind('.'));
    ReportParts(state, *w.trace, {work.c_str()}, *received, *frame);
}

constexpr double kOverlayToWorkMs = 125.0;
constexpr double kOpenDelaysMs = 125.0 + double(0.175f) * 1000.0;
constexpr double kUndoDelayMs = double(0.05f) * 1000.0;
constexpr double kSheetDelayMs = 50.0;

// ---- Start with a photo to its first picture ----

void BM_Window_StartToFirstPicture(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    for (auto _ : state) {
        if (!w->Restart(TheFiles().photo)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const std::optional<int64_t> frame = w->FirstPicture();
        if (!frame) {
            state.SkipWithError("the photo never showed");
            return;
        }
        Report(state, *frame - w->startedAt, kOpenDelaysMs);
        ReportParts(state, *w->trace, {"prefetch", "decode", "render"}, w->startedAt, *frame);
        // The part before the program's main: the system's start of it.
        if (const std::optional<int64_t> main = w->trace->WaitFor("start", w->startedAt))
            state.counters["to_main_ms"] = Ms(*main - w->startedAt);
    }
    w->Settle();
}
WINDOW_BENCHMARK(BM_Window_StartToFirstPicture, 3);

void BM_Library_OpenToFirstPicture(benchmark::State& state) {
    Reference& r = TheReference();
    for (auto _ : state) {
        r.c().loadImage(TheFiles().photo);
        r.clock.runAll();
    }
    if (!r.c().document().paintPreviewImage()) state.SkipWithError("the photo did not open");
}
BENCHMARK(BM_Library_OpenToFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Switch look (the Style tab's categories) ----

constexpr int kLookRound[3] = {1, 2, 0};

void BM_Window_SwitchLook(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    w->session->Click("tab.Style");
    if (!w->Shown("presetCategory1")) {
        state.SkipWithError("no look categories");
        return;
    }
    // Round the looks from the one shown at the start: the first three
    // repetitions are the first switch to each.
    int turn = 0;
    for (auto _ : state) {
        const QString category = QStringLiteral("presetCategory%1").arg(kLookRound[turn++ % 3]);
        MeasureAction(state, *w, "input.release", "render.done", kOverlayToWorkMs,
                      [&] { w->session->Click(category); });
        w->Settle();
    }
}
WINDOW_BENCHMARK(BM_Window_SwitchLook, 9);

void BM_Library_SwitchLook(benchmark::State& state) {
    Reference& r = TheReference();
    int turn = 0;
    for (auto _ : state) {
        r.c().setActiveEffect(r.c().effects()[size_t(kLookRound[turn++ % 3])]);
        r.c().redrawPreview();
    }
}
BENCHMARK(BM_Library_SwitchLook)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Preset click ----

// Two preset buttons of the shown category, both inside the scroller.
std::vector<QString> VisiblePresets(Session& s) {
    std::vector<QString> names;
    const QRect area = s.Rect("presetScroller");
    for (const auto& [name, rect] : s.WidgetMap())
        if (name.startsWith(QLatin1String("preset:")) && area.contains(rect)) names.push_back(name);
    return names;
}

void BM_Window_PresetClick(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    w->session->Click("tab.Style");
    w->Shown("presetCategory0");
    w->session->Click("presetCategory0");
    w->Settle();
    const std::vector<QString> presets = VisiblePresets(*w->session);
    if (presets.size() < 2) {
        state.SkipWithError("fewer than two presets shown");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        const QString preset = presets[size_t(turn++ % 2)];
        MeasureAction(state, *w, "input.release", "render.done", kOverlayToWorkMs, [&] { w->session->Click(preset); });
        w->Settle();
    }
}
WINDOW_BENCHMARK(BM_Window_PresetClick, 6);

// A preset or a setting of Black and White: its render and composite.
void BM_Library_PresetClick(benchmark::State& state) {
    Reference& r = TheReference();
    r.c().setActiveEffect(r.c().effects()[0]);
    for (auto _ : state) r.c().redrawPreview();
}
BENCHMARK(BM_Library_PresetClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Slider release (a look's setting in the Adjust tab) ----

void BM_Window_SliderRelease(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    Session& s = *w->session;
    s.Click("tab.Adjust");
    QString slider;
    for (int i = 0; i < 50 && slider.isEmpty(); ++i) {
        for (const auto& [name, rect] : s.WidgetMap())
            if (name.startsWith(QLatin1String("setting:")) && rect.width() > 80) {
                slider = name;
                break;
            }
        if (slider.isEmpty()) QThread::msleep(100);
    }
    if (slider.isEmpty()) {
        state.SkipWithError("no setting slider shown");
        return;
    }
    // The middle button sets the slider where it is pressed: the handle is
    // then under the pointer, to be dragged from there with the left button.
    const QRect r = s.Rect(slider);
    const int y = r.center().y();
    int x = r.left() + r.width() / 2;
    s.Tool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "2"});
    w->Settle();
    int turn = 0;
    for (auto _ : state) {
        const int to = x + (turn++ % 2 == 0 ? 40 : -40);
        MeasureAction(state, *w, "input.release", "render.done", kOverlayToWorkMs, [&] {
            s.Tool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "mousedown", "1",
                               "mousemove", "--sync", QString::number((x + to) / 2), QString::number(y), "mousemove",
                               "--sync", QString::number(to), QString::number(y), "mouseup", "1"});
        });
        x = to;
        w->Settle();
    }
}
WINDOW_BENCHMARK(BM_Window_SliderRelease, 6);
BENCHMARK(BM_Library_PresetClick)->Name("BM_Library_SliderRelease")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Undo and redo of a stroke ----

QPoint OnPhoto(Session& s, double fx, double fy) { return s.PhotoPoint(PhotoSize(), fx, fy); }

// The stroke is painted once, before the first repetition (each repetition
// is a call of its own): the repetitions undo it and do it again in turn.
// The wait runs from the key that completes the shortcut (the Z; xdotool
// presses the modifiers tens of milliseconds before it).
void BM_Window_UndoRedo(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    Session& s = *w->session;
    static bool stroked = false;
    if (!stroked) {
        stroked = true;
        const int64_t before = SxPlatform::MonotonicNanoseconds();
        s.Drag({OnPhoto(s, 0.2, 0.5), OnPhoto(s, 0.4, 0.55), OnPhoto(s, 0.6, 0.5), OnPhoto(s, 0.8, 0.45)});
        if (!w->trace->WaitFor("stroke.end.done", before)) {
            state.SkipWithError("the stroke never ended");
            return;
        }
        w->Settle();
    }
    static int turn = 0;
    for (auto _ : state) {
        const QString keys = turn++ % 2 == 0 ? QStringLiteral("ctrl+z") : QStringLiteral("ctrl+shift+z");
        const int64_t sent = SxPlatform::MonotonicNanoseconds();
        s.Keys({keys});
        const std::optional<int64_t> undo = w->trace->WaitFor("undo.start", sent);
        // (An earlier build traces no shortcut: its last key then.)
        std::optional<int64_t> key = undo ? w->trace->LastBefore("input.shortcut", sent, *undo) : std::nullopt;
        if (!key && undo) key = w->trace->LastBefore("input.key", sent, *undo);
        const std::optional<int64_t> finished = key ? w->trace->WaitFor("composite.done", *undo) : std::nullopt;
        const std::optional<int64_t> frame = finished ? w->trace->WaitFor("frame", *finished) : std::nullopt;
        if (!frame) {
            state.SkipWithError("the window never showed the undo");
            return;
        }
        Report(state, *frame - *key, kUndoDelayMs);
        // From the first key (the first modifier) as well.
        if (const std::optional<int64_t> first = w->trace->WaitFor("input.key", sent))
            state.counters["from_first_key_ms"] = Ms(*frame - *first) - kUndoDelayMs;
        w->Settle();
    }
}
WINDOW_BENCHMARK(BM_Window_UndoRedo, 6);

void BM_Library_UndoRedo(benchmark::State& state) {
    Reference& r = TheReference();
    r.Stroke(0.5);
    int turn = 0;
    for (auto _ : state) {
        if (turn++ % 2 == 0) r.c().undo();
        else r.c().redo();
        r.clock.runAll();
    }
}
BENCHMARK(BM_Library_UndoRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- First dab of a stroke started right after the last one ended ----

// The wait runs from the release of the first stroke (the next press follows
// it at once) to the frame that shows the next stroke's first dab.
// The program is started afresh with the photo once, before the first
// repetition: its first strokes are among those measured, and the later
// repetitions are its later strokes, well beyond the undo history's states.
void BM_Window_FirstDabAfterStroke(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    // Once, before the first repetition (each repetition is a call of its own).
    static bool started = false;
    if (!started) {
        started = true;
        if (!w->Restart(TheFiles().photo) || !w->FirstPicture()) {
            state.SkipWithError("the photo never showed");
            return;
        }
        w->Settle();
    }
    Session& s = *w->session;
    static int turn = 0;
    for (auto _ : state) {
        const double fy = 0.3 + 0.05 * (turn++ % 8);
        const QPoint a = OnPhoto(s, 0.2, fy), b = OnPhoto(s, 0.5, fy), c = OnPhoto(s, 0.8, fy);
        const int64_t sent = SxPlatform::MonotonicNanoseconds();
        s.Tool("xdotool", {"mousemove", "--sync", QString::number(a.x()), QString::number(a.y()), "mousedown", "1",
                           "sleep", "0.05", "mousemove", QString::number(b.x()), QString::number(b.y()), "sleep",
                           "0.05", "mousemove", QString::number(c.x()), QString::number(c.y()), "sleep", "0.05",
                           "mouseup", "1", "mousedown", "1", "sleep", "0.3", "mouseup", "1"});
        const std::optional<int64_t> firstPress = w->trace->WaitFor("input.press", sent);
        const std::optional<int64_t> released = firstPress ? w->trace->WaitFor("input.release", *firstPress) : std::nullopt;
        const std::optional<int64_t> pressed = released ? w->trace->WaitFor("input.press", *released) : std::nullopt;
        const std::optional<int64_t> dab = pressed ? w->trace->WaitFor("stroke.begin.done", *pressed) : std::nullopt;
        const std::optional<int64_t> frame = dab ? w->trace->WaitFor("frame", *dab) : std::nullopt;
        if (!frame) {
            state.SkipWithError("the second stroke never showed");
            return;
        }
        Report(state, *frame - *released, 0.0);
        // Where the wait went: the first stroke's end (its commit and undo
        // state), the next stroke's first dab, and its frame.
        const std::optional<int64_t> endStart = w->trace->WaitFor("stroke.end.start", *released);
        const std::optional<int64_t> endDone =
            endStart ? w->trace->WaitFor("stroke.end.done", *endStart) : std::nullopt;
        const std::optional<int64_t> dabStart = w->trace->WaitFor("stroke.begin.start", *pressed);
        if (endStart && endDone && dabStart) {
            state.counters["end_ms"] = Ms(*endDone - *endStart);
            state.counters["dab_ms"] = Ms(*dab - *dabStart);
            state.counters["to_frame_ms"] = Ms(*frame - *dab);
        }
        // The second stroke's end, which may come before the frame of its
        // first dab when the program is behind its input.
        (void)w->trace->WaitFor("stroke.end.done", *dab);
        w->Settle(300);
    }
}
WINDOW_BENCHMARK(BM_Window_FirstDabAfterStroke, 24);

// The controller's work between the two: the first stroke's end, then the
// next stroke's first dab.
void BM_Library_FirstDabAfterStroke(benchmark::State& state) {
    Reference& r = TheReference();
    Velora_MacAppDelegate& c = r.c();
    int turn = 0;
    const QSize size = PhotoSize();
    for (auto _ : state) {
        state.PauseTiming();
        const double y = size.height() * (0.3 + 0.05 * (turn++ % 8));
        const double from = 0.2 * size.width(), to = 0.8 * size.width();
        c.mouseClick(QPointF(from, y));
        for (double x = from + 0.05 * size.width(); x < to; x += 0.05 * size.width()) c.mouseDrag(QPointF(x, y));
        state.ResumeTiming();
        c.mouseRelease(QPointF(to, y));
        c.mouseClick(QPointF(to, y));
        state.PauseTiming();
        c.mouseRelease(QPointF(to, y));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Library_FirstDabAfterStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Hue-shift sheet, one slider move ----

void BM_Window_HueShiftMove(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    Session& s = *w->session;
    if (!s.Shown("hueShiftSlider")) s.Keys({"alt+l", "h"});  // open from the first repetition on
    if (!w->Shown("hueShiftSlider")) {
        state.SkipWithError("the hue-shift sheet did not open");
        return;
    }
    QThread::msleep(300);
    for (auto _ : state) {
        MeasureAction(state, *w, "input.key", "composite.done", kSheetDelayMs,
                      [&] { s.KeysTo("Hue Shift", {"Page_Up"}); });
        w->Settle();
    }
}
WINDOW_BENCHMARK(BM_Window_HueShiftMove, 6);

void BM_Library_HueShiftMove(benchmark::State& state) {
    Reference& r = TheReference();
    r.c().hueShiftDialogOpen();
    float value = 0.0f;
    for (auto _ : state) {
        value = value > 0.9f ? 0.1f : value + 0.1f;
        r.c().colorShiftDialogSliderChanged(value);
        r.clock.runAll();
    }
    r.c().closeHueShiftDialog();
    r.clock.runAll();
}
BENCHMARK(BM_Library_HueShiftMove)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A project document of eight layers: open, then save ----

// From the program's start with the project (the open itself from the moment
// the program is asked to open it is counted as well) to its first picture.
void BM_Window_OpenProject(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    const QString& project = ProjectFile();
    if (project.isEmpty()) {
        state.SkipWithError("the project document could not be made");
        return;
    }
    for (auto _ : state) {
        if (!w->Restart(project)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const std::optional<int64_t> open = w->trace->WaitFor("open", w->startedAt);
        const std::optional<int64_t> loaded = open ? w->trace->WaitFor("project.load.done", *open) : std::nullopt;
        const std::optional<int64_t> frame = loaded ? w->FirstPicture() : std::nullopt;
        if (!frame) {
            state.SkipWithError("the project never showed");
            return;
        }
        Report(state, *frame - *open, 2 * kOverlayToWorkMs);
        state.counters["from_start_ms"] = Ms(*frame - w->startedAt);
        state.counters["read_ms"] = Ms(*loaded - *w->trace->WaitFor("project.load.start", *open));
        // The load's parts (the file read and decoded, the layers taken,
        // the photo's colours, the photo shown) and the first render.
        ReportParts(state, *w->trace, {"load.read", "load.layers", "load.colours", "load.shown", "render"}, *open,
                    *frame);
    }
    w->Settle();
}
WINDOW_BENCHMARK(BM_Window_OpenProject, 2);

// Save (the project is the open document): from the key to the written file.
void BM_Window_SaveProject(benchmark::State& state) {
    Window* w = PhotoWindow(state);
    if (!w) return;
    // Without a window manager the window becomes the active one (where its
    // shortcuts work) with a click.
    w->session->Click("header");
    for (auto _ : state) {
        const int64_t sent = SxPlatform::MonotonicNanoseconds();
        w->session->Keys({"ctrl+s"});
        const std::optional<int64_t> key = w->trace->WaitFor("input.key", sent);
        const std::optional<int64_t> saved = key ? w->trace->WaitFor("project.save.done", *key) : std::nullopt;
        if (!saved) {
            state.SkipWithError("the project was not saved");
            return;
        }
        Report(state, *saved - *key, kOverlayToWorkMs);
        // The save's parts: the look's settings taken, the layers archived,
        // the photo encoded, the file written, flushed and renamed; the
        // replaced file's late close, which may end after the save.
        ReportParts(state, *w->trace,
                    {"save.settings", "save.layers", "save.encode", "file.write", "file.flush", "file.rename"},
                    *key, *saved);
        w->Settle();
        state.counters[PartCounter("file.late-close")] = w->trace->SpanMs("file.late-close", *key,
                                                                          SxPlatform::MonotonicNanoseconds());
    }
}
WINDOW_BENCHMARK(BM_Window_SaveProject, 2);

void BM_Library_OpenProject(benchmark::State& state) {
    Reference& r = TheReference();
    const QString& project = ProjectFile();
    for (auto _ : state) {
        r.c().loadProject(project);
        r.clock.runAll();
    }
    if (r.c().document().layerManager().LayerCount() != LayerManager::kMaxLayers)
        state.SkipWithError("the project did not open");
}
BENCHMARK(BM_Library_OpenProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Library_SaveProject(benchmark::State& state) {
    Reference& r = TheReference();
    const QString path = TheFiles().temp.filePath("saved.vlx");
    for (auto _ : state) r.c().saveProject(path);
}
BENCHMARK(BM_Library_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The run fails when any wait was matched wrongly.
int main(int argc, char** argv) {
    // Without a session bus here, the program would spend its start looking
    // for one; an address that refuses at once, as the tests give it.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("unix:path=/dev/null"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gMatchingError ? 1 : 0;
}
