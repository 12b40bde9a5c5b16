#pragma once
// The wizard's Compress Options page: from which folder level one archive
// per folder is made, the size of each archive part, whether the root
// folder goes into the archive, and the password that encrypts the entries.
// Unchecking "Internally &encrypt the files" removes the job's password, so
// that the archives are really written without one. Encrypted entries use
// AES-256 unless the traditional zip cipher is chosen for very old
// extractors. GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kv {
namespace app {

class CDialogJobPageCompressOptions : public CDialogJobPage {
    Q_OBJECT
  public:
    explicit CDialogJobPageCompressOptions(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

  private:
    void UpdateEnabling();

    QSpinBox* fromLevel_;
    QLineEdit* archiveSize_;
    QCheckBox* rootFolder_;
    QCheckBox* encrypt_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    QCheckBox* show_;
    // The cipher of encrypted entries (ZIP_TRADITIONAL_ENCRYPTION).
    QRadioButton* aes_;
    QRadioButton* traditional_;
};

}  // namespace app
}  // namespace kv
