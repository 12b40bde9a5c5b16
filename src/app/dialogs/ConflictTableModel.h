#pragma once
// CConflictTableModel is the table of the conflict dialog: one row per
// conflict a job set aside (name, the incoming file's type, size and time,
// the existing one's, and the answer chosen so far), over a copy of the
// entries of the job's decisions file. GUI thread only.

#include <QAbstractTableModel>
#include <vector>

#include "jobs/ConflictDecisions.h"

namespace kv {
namespace app {

class CConflictTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        kName,
        kIncomingType,
        kIncomingSize,
        kIncomingTime,
        kExistingType,
        kExistingSize,
        kExistingTime,
        kAnswer,
        kColumnCount
    };

    CConflictTableModel(std::vector<ConflictEntry> entries, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Chooses the answer of one row.
    void SetAnswer(int row, ConflictPolicy answer);
    const std::vector<ConflictEntry>& Entries() const { return entries_; }
    // Rows that have an answer.
    int AnsweredCount() const;

  private:
    std::vector<ConflictEntry> entries_;
};

}  // namespace app
}  // namespace kv
