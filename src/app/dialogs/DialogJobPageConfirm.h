#pragma once
// The wizard's last page: whether the job starts at once, whether it stops
// at the first failed item, and for jobs that write copies whether they are
// verified (a new job's default is the setting "VerifyCopies", which keeps
// the last choice). GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;

namespace kv {
namespace app {

class CDialogJobPageConfirm : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageConfirm(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

  private:
    QCheckBox* runImmediately_;
    QCheckBox* abortOnError_;
    // Verification after copy.
    QCheckBox* verifyCopies_;
};

}  // namespace app
}  // namespace kv
