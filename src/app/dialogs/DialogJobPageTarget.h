#pragma once
// The wizard's Target page: the target folder and "&Synchronize target with
// source" for COPY and MOVE, and a line about the backup drive when the job
// has one. GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kv {
namespace app {

class CDialogJobPageTarget : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageTarget(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

    // The sentence about the backup drive for the job's operation.
    static QString BackupLine(const CJob& job);

  private:
    QLabel* targetLabel_;
    QLineEdit* target_;
    QCheckBox* sync_;
    QLabel* backup_;
    // "If a file exists:" and its choice of policy.
    QLabel* conflictLabel_;
    class CConflictPolicyBox* conflict_;
};

}  // namespace app
}  // namespace kv
