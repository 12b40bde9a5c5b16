#pragma once
// CConflictDialog lists the conflicts a job set aside for the user's
// decision (its decisions file) and takes the answers: a table of the
// conflicts (CConflictTableModel), the buttons Overwrite, Skip, Keep both
// and Newer for the selected rows, or for every row with "Apply to all".
// OK writes the answers into the decisions file; the caller then schedules
// the job so that its next run applies them. GUI thread only.

#include <QDialog>
#include <string>

#include "jobs/ConflictPolicy.h"
#include "platform/FileSystem.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kv {
namespace app {

class CConflictTableModel;

class CConflictDialog : public QDialog {
    Q_OBJECT
  public:
    CConflictDialog(IFileSystem& fs, std::string decisionsPath, QWidget* parent);

    // False when the decisions file could not be read (the dialog says why).
    bool Loaded() const { return loaded_; }
    // The conflicts still waiting once OK stored the answers.
    int WaitingAfter() const { return waitingAfter_; }
    CConflictTableModel* Model() const { return model_; }

    // Gives the answer to the selected rows, or to every row with "Apply
    // to all" checked (the buttons call it).
    void Answer(ConflictPolicy answer);

    void accept() override;

  private:
    IFileSystem& fs_;
    std::string path_;
    bool loaded_ = false;
    int waitingAfter_ = 0;
    CConflictTableModel* model_ = nullptr;
    QTableView* table_;
    QLabel* summary_;
    QCheckBox* applyToAll_;
    QPushButton* okButton_;
};

}  // namespace app
}  // namespace kv
