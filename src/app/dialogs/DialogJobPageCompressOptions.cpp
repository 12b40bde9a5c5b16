/*
 * Edits a job's compression options: the folder level at which archives start, the archive part
 * size, the root-folder flag, and whether entries are encrypted, with which cipher and password.
 * initializePage fills the controls from the job, and the two toggles keep the password controls
 * enabled only while encryption is on. validatePage first checks the typed password on its own,
 * then runs the password part of the option check over a scratch copy. Only after both pass does
 * it copy this page's fields back into the job, so a refusal at either step leaves the job
 * unchanged.
 */
#include "app/dialogs/DialogJobPageCompressOptions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPageCompressOptions::CDialogJobPageCompressOptions(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Compress Options")) {
    fromLevel_ = new QSpinBox(this);
    fromLevel_->setObjectName("fromLevel");
    // QSpinBox clamps setValue into this range, so a stored level outside 0..256 shows clamped and
    // Next stores the clamped value.
    fromLevel_->setRange(0, 256);
    archiveSize_ = new QLineEdit(this);
    archiveSize_->setObjectName("archiveSize");
    // Typing is limited to non-negative numbers within int range; the box is about twelve digits
    // wide.
    archiveSize_->setValidator(new QIntValidator(0, 2147483647, archiveSize_));
    archiveSize_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('9')) * 12);
    rootFolder_ = new QCheckBox(tr("Include &root folder in the archive file"), this);
    rootFolder_->setObjectName("archiveRootFolder");
    encrypt_ = new QCheckBox(tr("Internally &encrypt the files"), this);
    encrypt_->setObjectName("encrypt");
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    confirm_ = new QLineEdit(this);
    confirm_->setObjectName("confirm");
    confirm_->setEchoMode(QLineEdit::Password);
    show_ = new QCheckBox(tr("&Show password"), this);
    show_->setObjectName("showPassword");

    auto* levelRow = new QHBoxLayout();
    levelRow->addWidget(new QLabel(tr("Start to create zip file from"), this));
    levelRow->addWidget(fromLevel_);
    levelRow->addWidget(new QLabel(tr("levels of folders."), this));
    levelRow->addStretch(1);
    auto* sizeRow = new QHBoxLayout();
    sizeRow->addWidget(new QLabel(tr("Keep the compressed file around"), this));
    sizeRow->addWidget(archiveSize_);
    sizeRow->addWidget(new QLabel(tr("MB in size."), this));
    sizeRow->addStretch(1);
    auto* passwords = new QFormLayout();
    passwords->addRow(tr("&Password:"), password_);
    passwords->addRow(tr("&Confirm:"), confirm_);
    passwords->addRow(show_);
    // The cipher, under the password it works with.
    aes_ = new QRadioButton(tr("&AES-256 (recommended)"), this);
    aes_->setObjectName("zipAes");
    traditional_ =
        new QRadioButton(tr("&Traditional zip encryption (weak; for very old programs)"), this);
    traditional_->setObjectName("zipTraditional");
    passwords->addRow(aes_);
    passwords->addRow(traditional_);

    Body()->addLayout(levelRow);
    Body()->addLayout(sizeRow);
    Body()->addWidget(rootFolder_);
    Body()->addSpacing(8);
    Body()->addWidget(encrypt_);
    Body()->addLayout(passwords);
    Body()->addStretch(1);

    // Toggling encryption only enables or disables the controls; the typed password stays, so
    // unchecking and checking again before Next keeps it.
    connect(encrypt_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // A visible password needs no second entry: showing it disables the confirmation box, and
    // validatePage then skips the comparison.
    connect(show_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        UpdateEnabling();
    });
}

void CDialogJobPageCompressOptions::initializePage() {
    const CJob& job = Job();
    fromLevel_->setValue(job.from_level);
    archiveSize_->setText(QString::number(job.archive_size));
    rootFolder_->setChecked(job.HasFlag(ARCHIVE_ROOT_FOLDER));
    // A job with any password opens with encryption on. Both boxes get the stored password, so an
    // unchanged password passes the confirmation check.
    encrypt_->setChecked(!job.password.empty());
    password_->setText(QString::fromStdString(job.password));
    confirm_->setText(QString::fromStdString(job.password));
    const bool traditional = job.HasFlag(ZIP_TRADITIONAL_ENCRYPTION);
    // Exactly one cipher button is checked: AES, unless the job carries the traditional flag.
    aes_->setChecked(!traditional);
    traditional_->setChecked(traditional);
    UpdateEnabling();
}

void CDialogJobPageCompressOptions::UpdateEnabling() {
    const bool encrypt = encrypt_->isChecked();
    password_->setEnabled(encrypt);
    // Confirm is usable only while encrypting with the password hidden.
    confirm_->setEnabled(encrypt && !show_->isChecked());
    show_->setEnabled(encrypt);
    aes_->setEnabled(encrypt);
    traditional_->setEnabled(encrypt);
}

bool CDialogJobPageCompressOptions::validatePage() {
    const bool encrypt = encrypt_->isChecked();
    const QString password = password_->text();
    // These checks run only with encryption on; with it off, any typed password is ignored and
    // dropped below.
    if (encrypt) {
        if (password.isEmpty()) {
            Wizard().ShowMessage(
                tr("Please enter a valid password. Empty password is not allowed."));
            password_->setFocus();
            return false;
        }
        if (!show_->isChecked() && confirm_->text() != password) {
            Wizard().ShowMessage(tr("The password and its confirmation is not the same."));
            confirm_->setFocus();
            return false;
        }
    }
    // The values go into a copy so that the option check sees them together and a refusal leaves
    // the job untouched.
    CJob scratch(Job());
    scratch.from_level = fromLevel_->value();
    // Text that is no number reads as 0, as an empty box does.
    scratch.archive_size = archiveSize_->text().toInt();
    scratch.SetFlag(ARCHIVE_ROOT_FOLDER, rootFolder_->isChecked());
    // The run encrypts whenever the job has a password; a job that was asked
    // to encrypt refuses to write plain archives if the password is lost.
    scratch.password = encrypt ? password.toStdString() : std::string();
    scratch.SetFlag(ARCHIVE_ENCRYPT, encrypt);
    // The cipher is kept only with encryption, so that a job never carries a
    // choice it does not use.
    scratch.SetFlag(ZIP_TRADITIONAL_ENCRYPTION, encrypt && traditional_->isChecked());
    // Only the password part of the option check runs here; the Confirm page checks the whole job.
    // Whatever part is refused, focus goes to the password box.
    if (!Accepts(scratch, kJobPasswordOptions)) {
        password_->setFocus();
        return false;
    }
    // Copies back only the fields this page edits. flags carries the root-folder, encrypt and
    // cipher bits; all other bits pass through unchanged, because scratch started as a copy of the
    // job.
    CJob& job = Job();
    job.from_level = scratch.from_level;
    job.archive_size = scratch.archive_size;
    job.password = scratch.password;
    job.flags = scratch.flags;
    // OptionNote reads the encryption choices, so the caption can change here, for example to add
    // "traditional zip encryption".
    Wizard().UpdateCaption();
    return true;
}

}  // namespace app
}  // namespace kv
