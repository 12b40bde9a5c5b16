#pragma once
// The wizard's Encrypt Options (Decrypt Options when decrypting) page for ENCRYPT, DECRYPT,
// ENCRYPTNAME and DECRYPTNAME: the identifier (at most 15 bytes of UTF-8, as the encrypted headers
// keep it) and the password. A new password is typed twice unless it is shown; decrypting never
// asks for the confirmation. Encrypting jobs may choose the older format ("Compatible with
// older versions"), decrypting jobs may only check; the page shows the box of its direction
// only. GUI thread only.

#include "app/dialogs/DialogJobPage.h"
#include "jobs/JobTypes.h"

class QCheckBox;
class QLineEdit;

namespace kv {
namespace app {

class CDialogJobPagePassword : public CDialogJobPage {
    Q_OBJECT
  public:
    // The longest identifier, in bytes of UTF-8.
    static constexpr int kIdentifierBytes = 15;

    explicit CDialogJobPagePassword(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

    // Whether the operation encrypts, so that a typing error in the new
    // password must be caught by the confirmation.
    static bool ConfirmsPassword(JobOperation operation);
    // The page's title for the operation: Encrypt or Decrypt Options.
    static QString OptionsTitle(JobOperation operation);

  private:
    void UpdateEnabling();

    QLineEdit* identifier_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    QCheckBox* show_;
    // ENCRYPT_FORMAT_1 (encrypting) or CHECK_ONLY (decrypting): the one box
    // of the job's direction, null for the other.
    QCheckBox* olderFormat_ = nullptr;
    QCheckBox* checkOnly_ = nullptr;
};

}  // namespace app
}  // namespace kv
