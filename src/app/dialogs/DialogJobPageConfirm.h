#pragma once
// The wizard's last page: whether the job starts at once, whether it stops
// at the first failed item, for jobs that write copies whether they are
// verified (a new job's default is the setting "VerifyCopies", which keeps
// the last choice), and for COPY, MOVE and DELETE the plan's totals, a
// free-space warning and the list of planned changes (counted on a worker
// while the page shows, cancelled when it is left). GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;

namespace kv::app {
class CPlanSummaryPanel;
}

namespace kv {
namespace app {

class CDialogJobPageConfirm : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageConfirm(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;
    void cleanupPage() override;

  private:
    QCheckBox* runImmediately_;
    QCheckBox* abortOnError_;
    // The plan of the job: totals, free space, planned changes.
    CPlanSummaryPanel* plan_;
    // Verification after copy.
    QCheckBox* verifyCopies_;
};

}  // namespace app
}  // namespace kv
