#pragma once
// The wizard's Decompress Options page: whether each archive extracts into a
// folder named after it, and the password for archives that need one.
// Unchecking the password box removes the job's password. GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;
class QLineEdit;

namespace kv {
namespace app {

class CDialogJobPageDecompressOptions : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageDecompressOptions(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

  private:
    void UpdateEnabling();

    QCheckBox* rootFolder_;
    QCheckBox* usePassword_;
    QLineEdit* password_;
    QCheckBox* show_;
    // "If a file exists:": what an entry does with a file of its name.
    class CConflictPolicyBox* conflict_;
};

}  // namespace app
}  // namespace kv
