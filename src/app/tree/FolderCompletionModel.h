#pragma once
// CFolderCompletionModel offers the folders of the folder being typed in the
// address bar: given "/home/ann/Do" it lists the folders of "/home/ann/" on
// a pool thread (through IFileSystem; links are not offered as folders) and
// then holds "/home/ann/Desktop", "/home/ann/Documents", ... for a
// QCompleter to filter. The typed form of the folder is kept ("~/" stays
// "~/"). A listing that is overtaken by newer typing is dropped.
//
// User interface thread only; the listing runs on Qt's global thread pool
// and comes back by a queued signal.

#include <QFutureWatcher>
#include <QStringList>
#include <QStringListModel>
#include <memory>
#include <string>

namespace kv {
class IFileSystem;
}

namespace kv::app {

class CFolderCompletionModel final : public QStringListModel {
    Q_OBJECT

  public:
    CFolderCompletionModel(IFileSystem& fs, std::string home, QObject* parent = nullptr);
    ~CFolderCompletionModel() override;

    // Lists the folder of typed when it differs from the one listed last.
    void Update(const QString& typed);
    // The typed folder prefix whose entries the model holds or awaits.
    const QString& Prefix() const { return prefix_; }
    bool Listing() const { return watcher_.isRunning(); }

  signals:
    // New entries are in (for the completer to pop up).
    void listed(const QString& prefix);

  private:
    IFileSystem& fs_;
    std::string home_;
    QString prefix_;
    QFutureWatcher<QStringList> watcher_;
};

}  // namespace kv::app
