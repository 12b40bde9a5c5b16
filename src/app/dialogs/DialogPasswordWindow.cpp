/*
 * A modal dialog built from PasswordDialogFields. identifier, folder and savesInSettingsFile are
 * kept as given and returned unchanged by Fields. Fields also returns the edited password and the
 * show and save choices. OK is enabled only while the password is non-empty, and accept refuses an
 * empty one as well. The keyring warning is shown only when saving is checked and the password
 * would go to the settings file.
 */
#include "app/dialogs/DialogPasswordWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {
namespace app {

CDialogPasswordWindow::CDialogPasswordWindow(const PasswordDialogFields& fields, QWidget* parent)
    : QDialog(parent),
      identifier_(fields.identifier),
      folder_(fields.folder),
      savesInSettingsFile_(fields.savesInSettingsFile) {
    setWindowTitle(tr("Enter Password"));
    // Asked for the names of a folder: the folder and the identifier say
    // which password is meant, so that a prompt never comes unexplained.
    const QString id = QString::fromStdString(fields.identifier);
    // An empty folder means a file prompt that shows only the identifier. Otherwise the folder is
    // shown, with the identifier on a second line when there is one.
    auto* sentence =
        new QLabel(folder_.empty() ? tr("Please enter the password for the following file.")
                                   : tr("Please enter the password that shows the encrypted "
                                        "names in this folder:"),
                   this);
    sentence->setWordWrap(true);
    QString idText = id;
    if (!folder_.empty()) {
        // The folder is decoded as UTF-8 with an explicit length. Example: folder "/a" and
        // identifier "x" give "/a", then a line feed, then "Identifier: x".
        idText = QString::fromUtf8(folder_.data(), qsizetype(folder_.size()));
        if (!id.isEmpty()) idText += '\n' + tr("Identifier: %1").arg(id);
    }
    identifierText_ = new QLabel(idText, this);
    identifierText_->setObjectName("identifier");
    // Selectable, so the user can copy the folder or identifier text.
    identifierText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identifierText_->setWordWrap(true);
    // Prefilled with any password passed in. selectAll below makes the first keystroke replace it.
    password_ = new QLineEdit(QString::fromStdString(fields.password), this);
    password_->setObjectName("password");
    show_ = new QCheckBox(tr("&Show password"), this);
    show_->setObjectName("showPassword");
    show_->setChecked(fields.showPassword);
    save_ = new QCheckBox(tr("Sa&ve password"), this);
    save_->setObjectName("savePassword");
    save_->setChecked(fields.savePassword);
    keyringWarning_ = new QLabel(tr("No keyring is running: a saved password is kept in the "
                                    "settings file, protected only by a key built into the "
                                    "program. Anyone who can read that file can recover it."),
                                 this);
    keyringWarning_->setObjectName("keyringWarning");
    keyringWarning_->setWordWrap(true);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout();
    form->addRow(tr("&Password:"), password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sentence);
    layout->addWidget(identifierText_);
    layout->addLayout(form);
    layout->addWidget(show_);
    layout->addWidget(save_);
    layout->addWidget(keyringWarning_);
    layout->addStretch(1);
    layout->addWidget(buttons_);
    // About 50 average characters wide, so the sentence and path are not squeezed.
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);

    connect(buttons_, &QDialogButtonBox::accepted, this, &CDialogPasswordWindow::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(password_, &QLineEdit::textChanged, this,
            [this](const QString& text) { OkButton()->setEnabled(!text.isEmpty()); });
    // Focus goes back to the password field, so typing continues after the box is clicked.
    connect(show_, &QCheckBox::toggled, this, [this] {
        ApplyShow();
        password_->setFocus();
    });
    connect(save_, &QCheckBox::toggled, this, &CDialogPasswordWindow::ApplySave);
    // The check boxes were set before their signals were connected, so the echo mode, the warning
    // and the OK state are applied once here by hand.
    ApplyShow();
    ApplySave();
    OkButton()->setEnabled(!password_->text().isEmpty());
    password_->setFocus();
    password_->selectAll();
}

QPushButton* CDialogPasswordWindow::OkButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

void CDialogPasswordWindow::ApplyShow() {
    password_->setEchoMode(show_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

// The warning stands only while saving is chosen and would go to the file.
void CDialogPasswordWindow::ApplySave() {
    keyringWarning_->setVisible(savesInSettingsFile_ && save_->isChecked());
}

void CDialogPasswordWindow::accept() {
    // Refuses an empty password however accept is reached, not only through the disabled OK
    // button.
    if (password_->text().isEmpty()) return;
    QDialog::accept();
}

PasswordDialogFields CDialogPasswordWindow::Fields() const {
    PasswordDialogFields fields;
    fields.identifier = identifier_;
    fields.folder = folder_;
    fields.savesInSettingsFile = savesInSettingsFile_;
    // The password is converted to std::string as UTF-8.
    fields.password = password_->text().toStdString();
    fields.showPassword = show_->isChecked();
    fields.savePassword = save_->isChecked();
    return fields;
}

}  // namespace app
}  // namespace kv
