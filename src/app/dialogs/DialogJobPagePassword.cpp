/*
 * Collects the identifier and password for jobs that encrypt or decrypt files or names, plus one
 * flag that depends on the direction: the older format when encrypting, check-only when
 * decrypting. The constructor builds only the checkbox for the job's direction, so initializePage
 * and validatePage test that pointer before using it. validatePage refuses an empty password and
 * compares the confirmation only for encrypting jobs whose password is hidden. It then runs the
 * password option check over a scratch copy and stores the identifier, password and flags
 * together.
 */
#include "app/dialogs/DialogJobPagePassword.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "app/dialogs/Utf8LimitValidator.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPagePassword::CDialogJobPagePassword(CDialogJob& wizard)
    : CDialogJobPage(wizard, OptionsTitle(wizard.Job().operation)) {
    identifier_ = new QLineEdit(this);
    identifier_->setObjectName("identifier");
    // The limit counts UTF-8 bytes, not characters: five three-byte characters already use all
    // fifteen bytes.
    identifier_->setValidator(new CUtf8LimitValidator(kIdentifierBytes, identifier_));
    auto* explanation = new QLabel(
        tr("The identifier is to identify a set of files using the same password. So that you "
           "don't have to enter the same password for different files in the set. It can also be "
           "used to scope the files when decrypting."),
        this);
    explanation->setWordWrap(true);
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    confirm_ = new QLineEdit(this);
    confirm_->setObjectName("confirm");
    confirm_->setEchoMode(QLineEdit::Password);
    show_ = new QCheckBox(tr("&Show password"), this);
    show_->setObjectName("showPassword");

    auto* form = new QFormLayout();
    form->addRow(tr("&Identifier:"), identifier_);
    form->addRow(explanation);
    form->addRow(tr("&Password:"), password_);
    form->addRow(tr("&Confirm:"), confirm_);
    form->addRow(show_);
    Body()->addLayout(form);
    // The format written, or a check that writes nothing.
    Body()->addSpacing(8);
    if (ConfirmsPassword(wizard.Job().operation)) {
        olderFormat_ = new QCheckBox(tr("Compatible with &older versions (less secure)"), this);
        olderFormat_->setObjectName("olderFormat");
        auto* note = new QLabel(tr("Older versions can read the files, but nothing detects "
                                   "changed or damaged files, the key is quick to guess from "
                                   "the password, and names that begin alike show it."),
                                this);
        note->setObjectName("olderFormatNote");
        note->setWordWrap(true);
        note->setForegroundRole(QPalette::PlaceholderText);
        // Indented by about three characters and drawn in the placeholder colour, the note reads
        // as a caption of the checkbox above it.
        note->setContentsMargins(fontMetrics().averageCharWidth() * 3, 0, 0, 0);
        Body()->addWidget(olderFormat_);
        Body()->addWidget(note);
    } else {
        checkOnly_ = new QCheckBox(
            tr("&Only check: read and authenticate everything, change nothing"), this);
        checkOnly_->setObjectName("checkOnly");
        Body()->addWidget(checkOnly_);
    }
    Body()->addStretch(1);

    // Showing the password disables the confirmation box, and validatePage then skips comparing
    // it.
    connect(show_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        UpdateEnabling();
    });
}

QString CDialogJobPagePassword::OptionsTitle(JobOperation operation) {
    // The page asks for the password of both directions; its title names
    // the direction the job goes.
    if (operation == JobOperation::DECRYPT || operation == JobOperation::DECRYPTNAME)
        return tr("Decrypt Options");
    // Every operation other than the two decrypting ones gets the encrypt title.
    return tr("Encrypt Options");
}

bool CDialogJobPagePassword::ConfirmsPassword(JobOperation operation) {
    return operation == JobOperation::ENCRYPT || operation == JobOperation::ENCRYPTNAME;
}

void CDialogJobPagePassword::initializePage() {
    const CJob& job = Job();
    identifier_->setText(QString::fromStdString(job.identifier));
    password_->setText(QString::fromStdString(job.password));
    // Both boxes get the stored password, so a password that was already stored passes the
    // confirmation check unchanged.
    confirm_->setText(QString::fromStdString(job.password));
    if (olderFormat_ != nullptr) olderFormat_->setChecked(job.HasFlag(ENCRYPT_FORMAT_1));
    if (checkOnly_ != nullptr) checkOnly_->setChecked(job.HasFlag(CHECK_ONLY));
    UpdateEnabling();
}

void CDialogJobPagePassword::UpdateEnabling() {
    // Decrypting takes the password as it is; only a new one is confirmed.
    confirm_->setEnabled(ConfirmsPassword(Job().operation) && !show_->isChecked());
}

bool CDialogJobPagePassword::validatePage() {
    const QString password = password_->text();
    // Every operation on this page needs a password, whether it encrypts or decrypts.
    if (password.isEmpty()) {
        Wizard().ShowMessage(tr("Please enter a valid password. Empty password is not allowed."));
        password_->setFocus();
        return false;
    }
    // For a decrypting job the confirmation is never compared, whatever the box holds.
    if (ConfirmsPassword(Job().operation) && !show_->isChecked() && confirm_->text() != password) {
        Wizard().ShowMessage(tr("The password and its confirmation is not the same."));
        confirm_->setFocus();
        return false;
    }
    CJob scratch(Job());
    scratch.identifier = identifier_->text().toStdString();
    scratch.password = password.toStdString();
    // Only the box that exists writes its flag; the other direction's flag keeps whatever the job
    // had.
    if (olderFormat_ != nullptr) scratch.SetFlag(ENCRYPT_FORMAT_1, olderFormat_->isChecked());
    if (checkOnly_ != nullptr) scratch.SetFlag(CHECK_ONLY, checkOnly_->isChecked());
    if (!Accepts(scratch, kJobPasswordOptions)) {
        // Whatever part of the check refused, focus goes to the identifier, the first field of the
        // page.
        identifier_->setFocus();
        return false;
    }
    CJob& job = Job();
    job.identifier = scratch.identifier;
    job.password = scratch.password;
    job.flags = scratch.flags;
    // OptionNote reads the older-format and check-only flags, so the caption is rebuilt, for
    // example to "Decrypt (check only)".
    Wizard().UpdateCaption();
    return true;
}

}  // namespace app
}  // namespace kv
