#pragma once
// CErrorListDialog shows a job's error list (the items that failed in its
// latest run, and the notes of what a target could not keep), as
// `kestrovane-cli show JOB --errors` prints it: one row per entry, the path
// and the reason, in a table whose rows can be selected and copied (Ctrl+C
// or the Copy button) as "path<TAB>reason" lines, with backslash, tab, line
// feed and carriage return written "\\", "\t", "\n" and "\r" as the command
// line writes them. Copy without a selection copies every row.
// GUI thread only.

#include <QDialog>
#include <QString>
#include <vector>

#include "jobs/JobErrorLog.h"

class QStandardItemModel;
class QTableView;

namespace kv {
namespace app {

class CErrorListDialog : public QDialog {
    Q_OBJECT
  public:
    CErrorListDialog(const QString& jobName, const std::vector<JobErrorEntry>& entries,
                     QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    // The text Copy puts on the clipboard now.
    QString SelectedText() const;
    // Puts SelectedText on the clipboard.
    void CopySelection();

    // The clipboard lines of entries.
    static QString CopyText(const std::vector<JobErrorEntry>& entries);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<JobErrorEntry> entries_;
    QStandardItemModel* model_;
    QTableView* table_;
};

}  // namespace app
}  // namespace kv
