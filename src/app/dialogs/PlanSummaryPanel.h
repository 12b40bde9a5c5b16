#pragma once
// The plan summary on the wizard's last page: for COPY, MOVE and DELETE jobs
// the totals of what the run will do ("12,034 files, 4.2 GB to copy, 310 to
// delete"), a warning with both figures when the writes do not fit on the
// target or the backup drive, for DELETE the first entries that go, and a
// "Show List..." button that opens every planned change in a list view.
//
// The plan is computed on the global thread pool ("Counting..." meanwhile);
// a new request or Stop cancels a running one, and its result is dropped.
//
// GUI thread only; the worker reads nothing but its own copy of the job, the
// file system and the volume table, which must be safe to share and outlive
// the panel (the panel waits for a running plan in its destructor).

#include <QFutureWatcher>
#include <QWidget>
#include <memory>

#include "exec/JobPlan.h"
#include "jobs/Job.h"

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace kv {
class IFileSystem;
class IVolumeTable;
}  // namespace kv

namespace kv {
namespace app {

class CPlanSummaryPanel : public QWidget {
    Q_OBJECT
  public:
    // Entries of a Delete job listed on the page itself.
    static constexpr int kDeleteEntriesShown = 10;

    // Null fs or volumes: the real file system and mount table.
    CPlanSummaryPanel(IFileSystem* fs, const IVolumeTable* volumes, QWidget* parent = nullptr);
    ~CPlanSummaryPanel() override;

    // Plans `job` (hidden for jobs without a plan), cancelling a running plan.
    void Request(const CJob& job);
    // Cancels a running plan (the page was left).
    void Stop();

    bool IsPending() const { return running_; }
    QString TotalsText() const;
    QString SpaceText() const;
    QStringList ShownEntries() const;
    const JobPlan& Plan() const { return plan_; }
    // Opens the list of every planned change (modal).
    void ShowList();

    // "+ /path  1.2 MB"-like text of one entry, as lists show it.
    static QString EntryText(const PlanEntry& entry);
    // The totals in words.
    static QString TotalsWords(const CJob& job, const PlanTotals& totals);
    // "Needs 4.2 GB, 1.1 GB free on /media/usb".
    static QString ShortageWords(const SpaceShortage& shortage);

  signals:
    // A plan was shown.
    void Shown();

  private:
    struct Result {
        quint64 generation = 0;
        ExecResult code = ExecResult::kSuccess;
        JobPlan plan;
        std::vector<SpaceShortage> shortages;
    };
    void OnFinished();

    IFileSystem* fs_;
    const IVolumeTable* volumes_;
    std::unique_ptr<IVolumeTable> ownVolumes_;
    QLabel* totals_;
    QLabel* space_;
    QListView* deleted_;
    QStringListModel* deletedModel_;
    QPushButton* showList_;
    QFutureWatcher<Result> watcher_;
    quint64 generation_ = 0;
    bool running_ = false;
    std::shared_ptr<CPlanCancel> runningCancel_;
    CJob job_;
    JobPlan plan_;
};

}  // namespace app
}  // namespace kv
