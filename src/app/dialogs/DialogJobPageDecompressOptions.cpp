/*
 * Edits how a job extracts archives: the per-archive root-folder flag, an optional password, and
 * what an entry does when a file of its name exists. initializePage loads the controls and shows
 * the conflict policy as resolved for the job's operation. validatePage stops on an empty password
 * when one is asked for, runs the password option check over a scratch copy, and then stores the
 * flags, password and conflict policy.
 */
#include "app/dialogs/DialogJobPageDecompressOptions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/dialogs/ConflictPolicyBox.h"
#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPageDecompressOptions::CDialogJobPageDecompressOptions(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Decompress Options")) {
    rootFolder_ = new QCheckBox(tr("Add &root folder when decompressing each archive file"), this);
    rootFolder_->setObjectName("extractRootFolder");
    usePassword_ = new QCheckBox(tr("Password &may needed for some archive files"), this);
    usePassword_->setObjectName("usePassword");
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    show_ = new QCheckBox(tr("&Show password"), this);
    show_->setObjectName("showPassword");

    auto* form = new QFormLayout();
    form->addRow(tr("&Password:"), password_);
    form->addRow(show_);
    Body()->addWidget(rootFolder_);
    Body()->addSpacing(8);
    Body()->addWidget(usePassword_);
    Body()->addLayout(form);
    // What an entry does with a file of its name.
    conflict_ = new CConflictPolicyBox(this);
    auto* conflictForm = new QFormLayout();
    conflictForm->addRow(tr("If a &file exists:"), conflict_);
    Body()->addSpacing(8);
    Body()->addLayout(conflictForm);
    Body()->addStretch(1);

    connect(usePassword_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // This page has no confirmation box, so showing the password changes only the echo mode.
    connect(show_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
}

void CDialogJobPageDecompressOptions::initializePage() {
    const CJob& job = Job();
    rootFolder_->setChecked(job.HasFlag(EXTRACT_ROOT_FOLDER));
    usePassword_->setChecked(!job.password.empty());
    password_->setText(QString::fromStdString(job.password));
    // The box shows the policy resolved for the job's operation, not the raw stored value, so Next
    // stores that resolved policy back.
    conflict_->SetPolicy(EffectivePolicy(job.on_conflict, job.operation));
    UpdateEnabling();
}

void CDialogJobPageDecompressOptions::UpdateEnabling() {
    password_->setEnabled(usePassword_->isChecked());
    show_->setEnabled(usePassword_->isChecked());
}

bool CDialogJobPageDecompressOptions::validatePage() {
    const bool usePassword = usePassword_->isChecked();
    const QString password = password_->text();
    if (usePassword && password.isEmpty()) {
        password_->setFocus();
        return false;
    }
    CJob scratch(Job());
    scratch.SetFlag(EXTRACT_ROOT_FOLDER, rootFolder_->isChecked());
    // Unchecking the box stores an empty password, and that is what removes the job's password.
    scratch.password = usePassword ? password.toStdString() : std::string();
    if (!Accepts(scratch, kJobPasswordOptions)) {
        password_->setFocus();
        return false;
    }
    CJob& job = Job();
    job.flags = scratch.flags;
    job.password = scratch.password;
    // The conflict policy takes no part in the option check; it is copied straight from the box
    // once the check has passed.
    job.on_conflict = conflict_->Policy();
    return true;
}

}  // namespace app
}  // namespace kv
