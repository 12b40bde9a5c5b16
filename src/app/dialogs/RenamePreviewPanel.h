#pragma once
// The live preview of the Rename Options page: the first 100 "old name ->
// new name" pairs that the job would produce, marked where a name is taken
// (resolved to a free name, or left alone) or where an item would fail.
//
// Requests are debounced (150 ms) and computed on the global thread pool,
// one at a time: a newer request cancels the running one and replaces any
// waiting one, and the result of a request that is no longer the latest is
// dropped, so typing never waits for a preview and never sees a stale one.
//
// GUI thread only; the worker reads nothing but its own copy of the job, the
// file system and the volume table, which must be safe to share and outlive
// the panel (the panel waits for a running preview in its destructor).

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "exec/RenamePreview.h"
#include "jobs/Job.h"

class QLabel;
class QListWidget;

namespace kv {
class IFileSystem;
class IVolumeTable;
}  // namespace kv

namespace kv {
namespace app {

class CRenamePreviewPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kDebounceMs = 150;

    // Null fs or volumes: the real file system and mount table.
    CRenamePreviewPanel(IFileSystem* fs, const IVolumeTable* volumes, QWidget* parent = nullptr);
    ~CRenamePreviewPanel() override;

    // Previews `job` after the debounce delay, superseding earlier requests.
    void Request(const CJob& job);
    // Shows `reason` instead of a list (a template that does not parse), after
    // the same delay, superseding earlier requests.
    void ShowProblem(const QString& reason);

    // True while a requested preview is not shown yet.
    bool IsPending() const { return debounce_.isActive() || running_ || hasWaiting_; }
    // What is shown: one "old -> new" text per listed item.
    QStringList ShownLines() const;
    const std::vector<RenamePreviewEntry>& ShownEntries() const { return shown_; }
    QString StatusText() const;

  signals:
    // A preview (or a problem line) was shown.
    void Shown();

  private:
    struct Result {
        quint64 generation = 0;
        ExecResult code = ExecResult::kSuccess;
        std::vector<RenamePreviewEntry> entries;
    };

    void StartWaiting();
    void ShowWaitingProblem();
    void OnFinished();
    void Show(const Result& result);

    IFileSystem* fs_;
    const IVolumeTable* volumes_;
    std::unique_ptr<IVolumeTable> ownVolumes_;
    QLabel* status_;
    QListWidget* list_;
    QTimer debounce_;
    QFutureWatcher<Result> watcher_;
    quint64 generation_ = 0;  // of the latest request
    CJob waitingJob_;
    QString waitingProblem_;  // shown instead of a preview when not empty
    bool hasWaiting_ = false;
    bool running_ = false;
    std::shared_ptr<CRenamePreviewCancel> runningCancel_;
    std::vector<RenamePreviewEntry> shown_;
};

}  // namespace app
}  // namespace kv
