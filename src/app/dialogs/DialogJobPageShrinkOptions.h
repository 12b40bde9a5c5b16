#pragma once
// The wizard's Shrink Options page: which single-child folders SHRINK
// removes, and whether taken names are resolved. GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;

namespace kv {
namespace app {

class CDialogJobPageShrinkOptions : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageShrinkOptions(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

  private:
    QCheckBox* fileFolders_;
    QCheckBox* subfolderFolders_;
    QCheckBox* resolveConflicts_;
};

}  // namespace app
}  // namespace kv
