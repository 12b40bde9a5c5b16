#pragma once
// The window of the "Enter Password" dialog: the identifier under "Please
// enter the password for the following file." (or, asked for a folder's
// encrypted names, the folder and the identifier), the password box, "&Show
// password" (which shows the characters at once) and "Sa&ve password", with
// a warning under it while it is checked and no keyring runs. OK is enabled
// only while the password box holds text. GUI thread only.

#include <QDialog>

#include "crypto/PasswordDialog.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {
namespace app {

class CDialogPasswordWindow : public QDialog {
    Q_OBJECT
  public:
    // Shows `fields` (identifier, pre-filled password, the check boxes).
    CDialogPasswordWindow(const PasswordDialogFields& fields, QWidget* parent = nullptr);

    // The entered password and the check boxes, with the identifier it was
    // opened with.
    PasswordDialogFields Fields() const;

    QLineEdit* PasswordBox() const { return password_; }
    QCheckBox* ShowBox() const { return show_; }
    QCheckBox* SaveBox() const { return save_; }
    QLabel* IdentifierText() const { return identifierText_; }
    // "No keyring is running: ..."; visible only while it applies.
    QLabel* KeyringWarning() const { return keyringWarning_; }
    QPushButton* OkButton() const;

    // OK with an empty password does nothing.
    void accept() override;

  private:
    void ApplyShow();
    void ApplySave();

    std::string identifier_;
    std::string folder_;
    bool savesInSettingsFile_;
    QLabel* keyringWarning_;
    QLabel* identifierText_;
    QLineEdit* password_;
    QCheckBox* show_;
    QCheckBox* save_;
    QDialogButtonBox* buttons_;
};

}  // namespace app
}  // namespace kv
