// How long the user interface thread stalls while the folder tree lists a
// large folder. A 10 ms timer runs on the user interface thread; the largest
// gap between two of its ticks, from the expansion until every entry is in
// the tree, is the longest stall a user would feel.
//
//   kv_bench_tree_stall [entries] [batch size]     (defaults: 100000, 2000)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/tree/FolderTreeModel.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

using namespace kv;
using namespace kv::app;

namespace {

bool WaitUntil(QApplication& app, const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 2000;

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const std::string root = dir.path().toStdString();
    const std::string big = root + "/big";
    IFileSystem& fs = IFileSystem::Default();
    if (!fs.CreateDirectory(big).ok()) return 1;
    for (int i = 0; i < entries; ++i) {
        std::unique_ptr<IFile> file;
        if (!fs.OpenForWrite(big + "/file" + std::to_string(i), WriteMode::kCreateTruncate, &file)
                 .ok())
            return 1;
    }

    FixedVolumeTable volumes({});
    CFolderTreeModel::Setup setup;
    setup.homeFolder = root;
    setup.volumes = &volumes;
    setup.showFiles = true;
    setup.batchSize = batch;
    CFolderView view(setup);
    view.resize(400, 700);
    view.show();
    CFolderTreeModel& model = *view.model();
    model.FetchChildren(model.HomeIndex());
    if (!WaitUntil(
            app, [&] { return model.IsLoaded(model.HomeIndex()); }, 10000))
        return 1;
    view.treeView()->expand(model.HomeIndex());
    QModelIndex folder = model.FindChild(model.HomeIndex(), "big");

    QElapsedTimer clock, sinceTick;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });
    clock.start();
    sinceTick.start();
    ticker.start();
    view.treeView()->expand(folder);
    view.treeView()->scrollTo(folder);
    bool loaded = WaitUntil(
        app, [&] { return model.IsLoaded(folder); }, 600000);
    // One more turn so that the layout of the last batch is measured too.
    app.processEvents();
    longest = std::max(longest, sinceTick.elapsed());
    ticker.stop();

    // What one complete layout of the tree costs at the end, best of three:
    // the view lays out every row again after each batch, so this bounds the
    // view's share of a stall; the rest of a long gap is time the thread did
    // not get the processor.
    qint64 bestLayoutUs = -1;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer t;
        t.start();
        view.treeView()->doItemsLayout();
        qint64 us = t.nsecsElapsed() / 1000;
        if (bestLayoutUs < 0 || us < bestLayoutUs) bestLayoutUs = us;
    }

    std::printf("entries: %d  batch: %d  rows shown: %d  loaded: %s\n", entries, batch,
                model.rowCount(folder), loaded ? "yes" : "no");
    std::printf("time until all rows were in: %lld ms  timer ticks: %d\n",
                static_cast<long long>(clock.elapsed()), ticks);
    std::printf("longest stall of the user interface thread: %lld ms (target: under 50 ms)\n",
                static_cast<long long>(longest));
    std::printf("one layout of all rows: %.1f ms\n", static_cast<double>(bestLayoutUs) / 1000.0);
    return loaded ? 0 : 1;
}
