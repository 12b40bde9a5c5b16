#pragma once
// CJobListModel shows the job manager's jobs as a table of twelve columns:
// sources (with the operation's icon), status (with a warning sign for a job
// that finished with errors), percent, time left, processed
// / total files, completed size, total size, the counter summary, target,
// backup drive, last file and last error. Each cell is computed from the job
// record when asked; the scheduler's notifications (IJobListListener) mark
// rows changed. Progress reports are coalesced: a row is repainted at most
// every 200 ms, and every end of a run is shown at once. Cell tooltips are
// the long forms of GetTip.
//
// GUI thread only: the scheduler calls the listener on that thread.

#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>
#include <QTimer>
#include <string>

#include "joblist/JobScheduler.h"

namespace kv::app {

class CJobListModel final : public QAbstractTableModel, public IJobListListener {
    Q_OBJECT
  public:
    enum Column {
        kSourceColumn,
        kStatusColumn,
        kPercentColumn,
        kTimeLeftColumn,
        kProcessedColumn,
        kCompletedSizeColumn,
        kTotalSizeColumn,
        kFinishedFilesColumn,
        kTargetColumn,
        kBackupColumn,
        kLastFileColumn,
        kLastErrorColumn,
        kColumnCount
    };
    // Progress in tenths of a percent (0..1000), for the Percent column;
    // invalid while the job has not counted its work (no bar is drawn).
    static constexpr int kPercentTenthsRole = Qt::UserRole + 1;
    // How often a running job's row is repainted at most.
    static constexpr int kRefreshPeriodMs = 200;

    explicit CJobListModel(CJobManager& manager, QObject* parent = nullptr);
    ~CJobListModel() override;

    // Widths of the columns at 96 dots per inch.
    static int DefaultWidth(int column);
    // Every text the Status column can show, in the current language (the
    // count of waiting decisions at two digits), to size the column by.
    static QStringList StatusTexts();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The job finished and its run counted failed items: its state reads
    // "Finished with errors" and the status cell shows a warning sign.
    bool FinishedWithErrors(int row) const;
    // The text of a cell, and its tooltip (empty for none).
    QString CellText(int row, int column) const;
    QString GetTip(int row, int column) const;

    // Shows every row again from the manager (after rows were added, moved
    // or removed).
    void Reload();

    // IJobListListener
    void OnJobChanged(int index) override;
    void OnListChanged() override;
    void OnProgress(int index, const CJobStatus& status, const JobTiming& timing) override;
    void OnJobEnded(int index, ExecResult result) override;

  signals:
    // The running job's last file and last error, for the status bar.
    void progressText(const QString& lastFile, const QString& lastError);
    // A run ended (the status bar's file pane empties).
    void jobEnded(int row);
    // A job's state or the list changed: command enabling may change.
    void jobStatesChanged();

  private:
    void FlushPendingRows();
    void EmitRowChanged(int row);

    CJobManager& manager_;
    // The running job's estimate of time left; one job runs at a time.
    const CJob* timeLeftJob_ = nullptr;
    QString timeLeft_;
    QSet<int> pendingRows_;
    QTimer refreshTimer_;
    QIcon icons_[12];
    QIcon warningIcon_;
};

}  // namespace kv::app
