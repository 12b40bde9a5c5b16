/*
 * Keeps the completion list in step with the typed address. Update cuts the text down to its
 * folder prefix and starts a listing of that folder on Qt's thread pool. The watcher's finished
 * handler then installs the sorted folder names and emits listed. prefix_ is shared between the
 * two: the handler checks each result against whatever prefix is current when the result arrives.
 */
#include "app/tree/FolderCompletionModel.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/tree/PathText.h"
#include "platform/FileSystem.h"

namespace kv::app {

CFolderCompletionModel::CFolderCompletionModel(IFileSystem& fs, std::string home, QObject* parent)
    : QStringListModel(parent), fs_(fs), home_(std::move(home)) {
    // An empty result is installed as it is, so a folder without subfolders, or one that could not
    // be read, leaves the list empty.
    connect(&watcher_, &QFutureWatcher<QStringList>::finished, this, [this] {
        if (watcher_.isCanceled()) return;
        QStringList entries = watcher_.result();
        // Typing may have moved to another folder meanwhile.
        if (!entries.isEmpty() && !entries.front().startsWith(prefix_)) return;
        setStringList(entries);
        emit listed(prefix_);
    });
}

CFolderCompletionModel::~CFolderCompletionModel() {
    // Cancelling does not stop a task that is already running, so waitForFinished blocks until the
    // pool task returns.
    watcher_.cancel();
    watcher_.waitForFinished();
}

void CFolderCompletionModel::Update(const QString& typed) {
    qsizetype slash = typed.lastIndexOf('/');
    if (slash < 0) return;
    QString prefix = typed.left(slash + 1);
    // Typing more of the same name keeps the same prefix, so nothing is listed again.
    if (prefix == prefix_) return;
    prefix_ = prefix;
    setStringList({});
    std::string folder = QStringToPath(prefix);
    // Example: with home_ "/home/ann", the prefix "~/" becomes the folder "/home/ann/". substr(1)
    // keeps the slash, and the entries still begin with "~/".
    if (folder.rfind("~/", 0) == 0) folder = home_ + folder.substr(1);
    // Relative text is not listed: prefix_ is already set and the list emptied, so the model
    // offers nothing.
    if (folder.empty() || folder.front() != '/') return;
    watcher_.cancel();
    IFileSystem* fs = &fs_;
    // The task gets the file system by pointer and copies of the folder and prefix, so it reads no
    // member of the model.
    watcher_.setFuture(QtConcurrent::run([fs, folder, prefix] {
        std::vector<DirEntry> entries;
        QStringList names;
        if (!fs->ListDirectory(folder, &entries).ok()) return names;
        for (const DirEntry& e : entries)
            if (e.type == FileType::kDirectory) names << prefix + PathToQString(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }));
}

}  // namespace kv::app
