// kv_bench_gui: how the desktop program feels. Reports
//  1. the time from start (before the application object) to a painted
//     main window, with a job catalogue of 1,000 jobs in the data folder;
//  2. the longest stall of the user interface thread, measured with a 10 ms
//     timer, while a COPY of 20,000 small files runs (the job list showing
//     all 1,001 rows, the status bar following the copy), and how long the
//     periodic save of that job list holds the thread.
// Targets: window < 1 s, no stall over 50 ms. Run under a display
// (xvfb-run) or with QT_QPA_PLATFORM=offscreen, from a Release build:
//   kv_bench_gui [WORKDIR]
// Everything is made in WORKDIR (a new temporary folder by default).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "joblist/JobManager.h"
#include "joblist/JobScheduler.h"

using namespace kv;
using namespace kv::app;

namespace {

constexpr int kCatalogueJobs = 1000;
constexpr int kFiles = 20000;
constexpr int kFilesPerFolder = 100;

void MakeTree(const std::string& root) {
    std::string contents(200, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << contents << i;
    }
}

bool MakeCatalogue(const std::string& data, const std::string& sources) {
    CJobManager manager;
    if (!manager.Initialize(data)) return false;
    for (int i = 0; i < kCatalogueJobs; ++i) {
        auto job = std::make_unique<CJob>();
        job->id = manager.NewJobId();
        job->operation = JobOperation(i % 12);
        job->flags = CJob::DefaultFlags(job->operation);
        job->sources = {sources + "/d" + std::to_string(i % 200)};
        if (job->operation == JobOperation::COPY || job->operation == JobOperation::MOVE)
            job->target = sources + "-target-" + std::to_string(i);
        job->state =
            i % 3 == 0 ? JobState::FINISHED : (i % 3 == 1 ? JobState::PAUSED : JobState::NEW);
        job->status.files = i;
        job->status.total = i * 2;
        job->status.processed = i;
        job->status.total_bytes = int64_t{i} * 4096;
        job->status.transferred_bytes = int64_t{i} * 2048;
        manager.Add(std::move(job));
    }
    return manager.SaveIfChanged();
}

// Times every event the user interface thread handles (outermost only), so
// that a long gap can be told apart from a thread that merely waited for a
// processor.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            QElapsedTimer inner;
            inner.start();
            const bool handled = QApplication::notify(receiver, event);
            if (measuring && event->type() == QEvent::Paint && getenv("KV_BENCH_PAINTS")) {
                QString name = receiver->metaObject()->className();
                if (receiver->parent())
                    name += QString(" in ") + receiver->parent()->metaObject()->className();
                qint64& slot = paintNs[name];
                slot = std::max(slot, inner.nsecsElapsed());
            }
            --depth_;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = ThreadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        const qint64 cpuNs = ThreadCpuNs() - cpuBefore;
        if (measuring) longestCpuNs = std::max(longestCpuNs, cpuNs);
        --depth_;
        if (measuring && ns > longestNs) {
            longestNs = ns;
            longestWhat = QString("%1 event to %2 in %3")
                              .arg(int(event->type()))
                              .arg(receiver ? receiver->metaObject()->className() : "null")
                              .arg(receiver && receiver->parent()
                                       ? receiver->parent()->metaObject()->className()
                                       : "none");
        }
        return handled;
    }
    static qint64 ThreadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    bool measuring = false;
    qint64 longestCpuNs = 0;
    std::map<QString, qint64> paintNs;
    qint64 longestNs = 0;
    QString longestWhat;

  private:
    int depth_ = 0;
};

// Counts the paints of a widget.
class PaintWatcher : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string work = argc > 1 ? argv[1] : std::string();
    if (work.empty()) {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/kv-bench-gui-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        work = pattern;
    }
    const std::string data = work + "/data";
    const std::string src = work + "/src";
    std::printf("preparing %d files and a catalogue of %d jobs in %s\n", kFiles, kCatalogueJobs,
                work.c_str());
    MakeTree(src);
    if (!MakeCatalogue(data, src)) {
        std::fprintf(stderr, "cannot write the catalogue in %s\n", data.c_str());
        return 1;
    }

    // 1. Start-up.
    QElapsedTimer clock;
    clock.start();
    TimedApplication application(argc, argv);
    CLanguageChooser languages;
    languages.Install(application,
                      CLanguageChooser::Choose(CLanguageChooser::Available({}), "en_US"));
    AppOptions options;
    options.dataFolder = data;
    options.settingsFile = QString::fromStdString(work + "/config/Kestrovane.conf");
    CKestrovaneApp app(options);
    if (!app.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(app.OpenError()));
        return 1;
    }
    const qint64 opened = clock.elapsed();
    CKestrovaneFrame frame(app, QString::fromStdString(work));
    PaintWatcher paints;
    frame.JobView().viewport()->installEventFilter(&paints);
    frame.ShowWithPlacement();
    while (paints.paints == 0 || !frame.windowHandle() || !frame.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 visible = clock.elapsed();
    std::printf(
        "start-up: job list of %d jobs loaded after %lld ms, window painted after %lld ms "
        "(target < 1000 ms)\n",
        app.Manager().Count(), static_cast<long long>(opened), static_cast<long long>(visible));

    // 2. The longest gap between 10 ms ticks while the copy runs.
    auto job = std::make_unique<CJob>();
    job->id = app.Manager().NewJobId();
    job->operation = JobOperation::COPY;
    job->flags = CJob::DefaultFlags(JobOperation::COPY);
    job->sources = {src};
    job->target = work + "/out";
    job->state = JobState::SCHEDULED;
    CJob* copy = job.get();
    QElapsedTimer ticks;
    qint64 last = -1, longest = 0, over50 = 0, count = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = ticks.elapsed();
        if (last >= 0) {
            const qint64 gap = now - last;
            longest = std::max(longest, gap);
            if (gap > 50) ++over50;
        }
        last = now;
        ++count;
    });
    ticks.start();
    timer.start(10);
    application.measuring = true;
    frame.JobView().SelectRow(app.Scheduler().AddJob(std::move(job)));
    while (copy->state != JobState::FINISHED && copy->state != JobState::ERROR)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const qint64 ran = ticks.elapsed();
    timer.stop();
    application.measuring = false;
    std::printf(
        "copy of %d files: %s in %lld ms, %d files copied; UI ticks %lld, longest gap "
        "%lld ms, gaps over 50 ms: %lld (target: none)\n",
        kFiles, copy->state == JobState::FINISHED ? "finished" : "FAILED",
        static_cast<long long>(ran), copy->status.files, static_cast<long long>(count),
        static_cast<long long>(longest), static_cast<long long>(over50));
    std::printf(
        "longest single event handled on the UI thread during the copy: %.1f ms of wall "
        "time (%s), %.1f ms of the thread's own processor time\n",
        application.longestNs / 1e6, qPrintable(application.longestWhat),
        application.longestCpuNs / 1e6);
    // The 30-second save of the job list: the GUI thread only takes the
    // text; a helper thread writes the file. The whole save, as the closing
    // one does it, for comparison.
    QElapsedTimer save;
    app.Manager().MarkChanged();
    save.start();
    app.OnTimer(CJobScheduler::kSaveTimer);
    const qint64 periodicNs = save.nsecsElapsed();
    while (app.IsSaving()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    app.Manager().MarkChanged();
    save.restart();
    const bool saved = app.Manager().SaveIfChanged();
    std::printf(
        "catalogue of %d jobs: the periodic save holds the UI thread %.1f ms; a whole "
        "save on the calling thread takes %.1f ms%s\n",
        app.Manager().Count(), periodicNs / 1e6, save.nsecsElapsed() / 1e6,
        saved ? "" : " (FAILED)");
    frame.close();
    if (argc <= 1) std::filesystem::remove_all(work);
    return copy->state == JobState::FINISHED ? 0 : 1;
}
