#pragma once
// The real program on an X server, driven as a person would: `velora` under
// xvfb-run, mouse and keys from xdotool, screenshots with xwd. The program
// keeps a map of its named widgets (--widget-map), so clicks land on
// controls wherever the layout puts them. Used by the window tests and the
// window benchmark; VELORA_APP_EXECUTABLE names the program.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef VELORA_APP_EXECUTABLE
#error "VELORA_APP_EXECUTABLE names the program (set by the build)"
#endif

namespace WindowDriving {

constexpr int kScreenWidth = 1400;
constexpr int kScreenHeight = 1000;
// How long the server, the program and a tool get to start or finish: a
// loaded machine (two busy cores, the sanitizers) slows them down.
constexpr int kStartLimitMs = 120000;

// An X screen dump (xwd, ZPixmap of 24 or 32 bits per pixel) as an RGB32
// image; null when the file is not one.
inline QImage ReadXwd(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    if (data.size() < 100) return {};
    auto field = [&data](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colors = field(19);
    const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16);
    if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 || width > 10000 ||
        height > 10000) {
        return {};
    }
    const qint64 offset = qint64(headerSize) + qint64(colors) * 12;
    const int bytes = int(bitsPerPixel / 8);
    if (offset + qint64(bytesPerLine) * height > data.size() || bytesPerLine < width * quint32(bytes)) return {};
    auto shiftOf = [](quint32 mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (int y = 0; y < int(height); ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + offset + qint64(y) * bytesPerLine);
        for (int x = 0; x < int(width); ++x) {
            const uchar* p = row + x * bytes;
            quint32 v = 0;
            for (int b = 0; b < bytes; ++b) {
                v |= quint32(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
            }
            image.setPixel(x, y,
                           qRgb(int((v & redMask) >> shiftOf(redMask)), int((v & greenMask) >> shiftOf(greenMask)),
                                int((v & blueMask) >> shiftOf(blueMask))));
        }
    }
    return image;
}

// xvfb-run's arguments that choose the X server's number: the first free one
// from a number of this process's own, a new one for each server. With the
// default start, servers started at once by parallel tests race for the same
// number, and one that ends as another takes its number over removes the
// other's socket, which leaves its program without a display.
inline QStringList ServerNumberArguments() {
    static std::atomic<int> started{0};
    const int number = 1000 + int(getpid() % 10000) * 4 + started.fetch_add(1) % 4;
    return {"-n", QString::number(number), "-a"};  // -a looks from the number given before it
}

inline int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The X server, the program and the tools, with the screenshots taken so far.
class Session {
public:
    explicit Session(const QString& folder) : folder_(folder) {}

    ~Session() {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
        QFile stop(folder_ + "/stop");
        (void)stop.open(QIODevice::WriteOnly);
        stop.close();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    // Starts the X server and the program with the photo; false with the
    // reason in *why.
    bool Start(const QString& xvfbRun, const QString& photo, std::string* why) {
        return StartServer(xvfbRun, why) && StartProgram({photo}, {}, why);
    }

    // Starts the X server alone; false with the reason in *why.
    bool StartServer(const QString& xvfbRun, std::string* why) {
        const QString info = folder_ + "/display";
        // The server lives as long as its child waits for the stop file. It
        // never resets: by default it does when its last client goes (a
        // tool's run, the program stopped), and a program started meanwhile
        // finds no display.
        const QString screen = QStringLiteral("-screen 0 %1x%2x24 -noreset").arg(kScreenWidth).arg(kScreenHeight);
        const QString wait = QStringLiteral("echo \"$DISPLAY $XAUTHORITY\" > '%1.tmp' && mv '%1.tmp' '%1'; "
                                            "while [ ! -e '%2/stop' ]; do sleep 0.1; done")
                                 .arg(info, folder_);
        server_.start(xvfbRun, ServerNumberArguments() + QStringList{"-s", screen, "sh", "-c", wait});
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(info) && clock.elapsed() < kStartLimitMs) QThread::msleep(50);
        QFile file(info);
        if (!file.open(QIODevice::ReadOnly)) {
            *why = "the X server did not start: " + server_.readAllStandardError().toStdString();
            return false;
        }
        const QStringList parts = QString::fromUtf8(file.readAll()).trimmed().split(' ');
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove("QT_QPA_PLATFORM");  // the X server, not offscreen
        env_.insert("DISPLAY", parts.value(0));
        env_.insert("XAUTHORITY", parts.value(1));
        env_.insert("XDG_DATA_HOME", folder_ + "/data");
        env_.insert("XDG_CONFIG_HOME", folder_ + "/config");
        QDir().mkpath(folder_ + "/runtime");
        QFile::setPermissions(folder_ + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert("XDG_RUNTIME_DIR", folder_ + "/runtime");
        return true;
    }

    // Starts the program on the running server with the files to open and
    // further environment variables; false with the reason in *why. It
    // writes its timing trace (Foundation/SxTrace.h) to the file VELORA_TRACE
    // names, else to TracePath's.
    bool StartProgram(const QStringList& files, const std::map<QString, QString>& environment, std::string* why) {
        QProcessEnvironment programEnv = env_;
        const auto trace = environment.find("VELORA_TRACE");
        trace_ = trace != environment.end() ? trace->second : folder_ + "/trace.txt";
        programEnv.insert("VELORA_TRACE", trace_);
        // libxkbcommon-x11 hands strndup buffers that are not NUL-terminated,
        // which AddressSanitizer's strict string checks report although
        // strndup reads only n bytes: the X program runs without them.
        if (programEnv.contains("ASAN_OPTIONS")) {
            QStringList options = programEnv.value("ASAN_OPTIONS").split(':');
            options.removeIf([](const QString& o) { return o.startsWith(QLatin1String("strict_string_checks")); });
            programEnv.insert("ASAN_OPTIONS", options.join(':'));
        }
        for (const auto& [name, value] : environment) programEnv.insert(name, value);
        program_.setProcessEnvironment(programEnv);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        if (oneCore_) {
            // The first processor this process may run on, chosen before the fork.
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            int first = 0;
            if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
                while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &allowed)) ++first;
            }
            program_.setChildProcessModifier([first] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(first, &one);
                (void)sched_setaffinity(0, sizeof one, &one);
            });
        } else {
            program_.setChildProcessModifier({});
        }
        // VELORA_WINDOW_PROGRAM runs another build of the program (a
        // benchmark's figures of an earlier build beside the current one).
        const QString program = qEnvironmentVariable("VELORA_WINDOW_PROGRAM", QStringLiteral(VELORA_APP_EXECUTABLE));
        program_.start(program, QStringList{"--widget-map", MapPath()} + files);
        if (!program_.waitForStarted(kStartLimitMs)) {
            *why = "the program did not start";
            return false;
        }
        return true;
    }

    // The programs started from now on run on one processor, so that their
    // whole-picture work takes long enough to be watched while it runs.
    void RunProgramsOnOneCore() { oneCore_ = true; }

    // Ends the program (the server keeps running).
    void StopProgram() {
        if (program_.state() == QProcess::NotRunning) return;
        program_.terminate();
        if (!program_.waitForFinished(10000)) {
            program_.kill();
            program_.waitForFinished(5000);
        }
        QFile::remove(MapPath());
    }

    // Whether the program still runs (its end is noticed without an event loop).
    bool Running() {
        if (program_.state() == QProcess::Running) program_.waitForFinished(0);
        return program_.state() == QProcess::Running;
    }
    std::string ProgramOutput() { return program_.readAll().toStdString(); }

    // Runs a tool on the X server; its standard output (and, when asked for,
    // what it wrote to its standard error).
    QString Tool(const QString& program, const QStringList& arguments, QString* errors = nullptr) {
        QProcess process;
        process.setProcessEnvironment(env_);
        process.start(program, arguments);
        process.waitForFinished(kStartLimitMs);
        if (errors) *errors = QString::fromUtf8(process.readAllStandardError());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // ---- Input ----
    void Keys(const QStringList& keys) { Tool("xdotool", QStringList{"key", "--delay", "60"} + keys); }
    // Keys typed into the top-level window with the given title (a sheet),
    // given the focus first. Not aimed at the window: the tool would send a
    // key's release to that window alone when it no longer has the focus,
    // and a Return that closes a sheet would stay held down on the server,
    // repeating into the window beneath.
    void KeysTo(const QString& title, const QStringList& keys) {
        const QString id = WindowId(title);
        if (id.isEmpty()) return;
        Tool("xdotool", QStringList{"windowfocus", "--sync", id, "key", "--delay", "60"} + keys);
    }
    // Gives the keyboard focus to the top-level window with the given title
    // (without a window manager a closed sheet leaves it nowhere, and the
    // menu shortcuts need the window active).
    void Focus(const QString& title) {
        const QString id = WindowId(title);
        if (!id.isEmpty()) Tool("xdotool", {"windowfocus", "--sync", id});
    }
    // Text typed into the top-level window with the given title (a sheet).
    void TypeTo(const QString& title, const QString& text) {
        const QString id = WindowId(title);
        if (id.isEmpty()) return;
        Tool("xdotool", {"type", "--window", id, "--delay", "60", text});
    }
    void Click(const QString& widget) {
        const QRect r = Rect(widget);
        Tool("xdotool", {"mousemove", "--sync", QString::number(r.center().x()), QString::number(r.center().y()),
                         "click", "1"});
    }
    // Presses at the first point, moves through the others, releases.
    void Drag(const std::vector<QPoint>& points) {
        QStringList args = {"mousemove", "--sync", QString::number(points[0].x()), QString::number(points[0].y()),
                            "mousedown", "1"};
        for (size_t i = 1; i < points.size(); ++i) {
            args << "sleep" << "0.05" << "mousemove" << QString::number(points[i].x()) << QString::number(points[i].y());
        }
        args << "sleep" << "0.1" << "mouseup" << "1";
        Tool("xdotool", args);
    }
    // Turns the mouse wheel down over `area` until `widget` lies inside it.
    void ScrollTo(const QString& widget, const QString& area) {
        for (int turn = 0; turn < 20 && !Rect(area).contains(Rect(widget)); ++turn) {
            const QPoint at = Rect(area).center();
            Tool("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "5"});
            QThread::msleep(300);  // the map is rewritten every 200 ms
        }
    }
    QString WindowId(const QString& title) {
        // The search walks the server's windows; one that goes meanwhile ends
        // it with an X error and no answer, which says nothing of this window:
        // it is asked again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QString errors;
            const QString found = Tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, &errors);
            if (!errors.contains(QLatin1String("X Error"))) return found.split('\n').value(0).trimmed();
        }
        return {};
    }

    // ---- What the program reports ----
    // The file of the running program's timing trace.
    QString TracePath() const { return trace_; }
    // The times of the events of that name in the trace at or after `from`
    // (nanoseconds of the monotonic clock, as SxPlatform::MonotonicNanoseconds
    // reads it here), in order.
    std::vector<qint64> TracedTimes(const char* name, qint64 from) const {
        std::vector<qint64> times;
        for (const auto& [at, event] : Trace()) {
            if (event == name && at >= from) times.push_back(at);
        }
        return times;
    }
    // The time of the first of them; -1 when there is none.
    qint64 TracedNs(const char* name, qint64 from) const {
        const std::vector<qint64> times = TracedTimes(name, from);
        return times.empty() ? -1 : times.front();
    }
    // Whether the program went idle (its "idle" event: no deferred call
    // pending, everything asked for painted) and has done nothing since.
    bool Idle() const {
        const auto trace = Trace();
        return !trace.empty() && trace.back().second == "idle";
    }

    // ---- What the program shows ----
    // The named widgets' screen rectangles, as the program last wrote them.
    std::map<QString, QRect> WidgetMap() const {
        std::map<QString, QRect> map;
        QFile file(MapPath());
        if (!file.open(QIODevice::ReadOnly)) return map;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 5) continue;
            const QString name = QString::fromUtf8(f[0]).replace(QLatin1String("%20"), QLatin1String(" "));
            map[name] = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        }
        return map;
    }
    bool Shown(const QString& widget) const { return WidgetMap().count(widget) != 0; }
    QRect Rect(const QString& widget) const {
        const auto map = WidgetMap();
        const auto found = map.find(widget);
        return found == map.end() ? QRect() : found->second;
    }

    // The screen. Sheets are separate top-level windows that the root dump
    // does not show: each one open (by its title) is dumped alone and laid
    // over it at its place.
    QImage Screenshot(const QString& sheetTitle, const QString& sheetWidget) {
        const QString path = folder_ + "/screen.xwd";
        QFile::remove(path);
        Tool("xwd", {"-root", "-silent", "-out", path});
        QImage screen = ReadXwd(path);
        if (screen.isNull() || sheetTitle.isEmpty()) return screen;
        const QString id = WindowId(sheetTitle);
        const QRect at = Rect(sheetWidget);
        if (id.isEmpty() || at.isNull()) return screen;
        const QString sheetPath = folder_ + "/sheet.xwd";
        QFile::remove(sheetPath);
        Tool("xwd", {"-id", id, "-silent", "-out", sheetPath});
        const QImage sheet = ReadXwd(sheetPath);
        if (!sheet.isNull()) {
            QPainter painter(&screen);
            painter.drawImage(at.topLeft(), sheet);
        }
        return screen;
    }

    // ---- The photo on the screen ----
    // The photo (photoSize) as the view fits it into the document area,
    // centred; a point at fractions of its width and height.
    QPoint PhotoPoint(QSize photoSize, double fx, double fy) const {
        const QRect area = Rect("documentArea");
        const double scale = std::min(double(area.width()) / photoSize.width(), double(area.height()) / photoSize.height());
        const double w = photoSize.width() * scale, h = photoSize.height() * scale;
        const double left = area.left() + (area.width() - w) / 2, top = area.top() + (area.height() - h) / 2;
        return QPoint(int(left + fx * w), int(top + fy * h));
    }

    std::map<std::string, QImage> shots;

private:
    QString MapPath() const { return folder_ + "/widgets.txt"; }
    // The trace's events: time and name.
    std::vector<std::pair<qint64, QByteArray>> Trace() const {
        std::vector<std::pair<qint64, QByteArray>> events;
        QFile file(trace_);
        if (!file.open(QIODevice::ReadOnly)) return events;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 2) events.emplace_back(fields[0].toLongLong(), fields[1]);
        }
        return events;
    }

    QString folder_;
    QProcess server_;
    QProcess program_;
    bool oneCore_ = false;
    QProcessEnvironment env_;
    QString trace_;
};

}  // namespace WindowDriving
