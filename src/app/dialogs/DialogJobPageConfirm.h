#pragma once
// The wizard's last page: whether the job starts at once, and whether it
// stops at the first failed item. GUI thread only.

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
};

}  // namespace app
}  // namespace kv
