/*
 * Shows the read-only target path, the sync box and the conflict policy box only for jobs that use
 * a target. A line about the backup drive appears when the job has a backup. validatePage checks
 * only the sync choice on a copy of the job. It then commits sync and, for jobs that use a target,
 * the chosen conflict policy.
 */
#include "app/dialogs/DialogJobPageTarget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/dialogs/ConflictPolicyBox.h"
#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPageTarget::CDialogJobPageTarget(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Target")) {
    targetLabel_ = new QLabel(tr("Target path"), this);
    target_ = new QLineEdit(this);
    target_->setObjectName("target");
    target_->setReadOnly(true);
    targetLabel_->setBuddy(target_);
    sync_ = new QCheckBox(tr("&Synchronize target with source"), this);
    sync_->setObjectName("sync");
    backup_ = new QLabel(this);
    backup_->setObjectName("backupLine");
    backup_->setWordWrap(true);

    Body()->addWidget(targetLabel_);
    Body()->addWidget(target_);
    Body()->addWidget(sync_);
    // What to do with a file that exists in the target.
    conflictLabel_ = new QLabel(tr("If a &file exists:"), this);
    conflict_ = new CConflictPolicyBox(this);
    conflictLabel_->setBuddy(conflict_);
    Body()->addWidget(conflictLabel_);
    Body()->addWidget(conflict_);
    Body()->addSpacing(12);
    Body()->addWidget(backup_);
    Body()->addStretch(1);
}

// Picks one of three sentences. A job that uses a target gets the copy sentence first, even if it
// is a Delete. A Delete without a target gets the delete sentence. Any other operation is named by
// its display name.
QString CDialogJobPageTarget::BackupLine(const CJob& job) {
    const QString drive = QString::fromStdString(job.backup);
    if (job.UsesTarget()) return tr("Make a copy at the driver %1 for backup.").arg(drive);
    if (job.operation == JobOperation::DELETE)
        return tr("Delete the backup on the driver %1 at the same path.").arg(drive);
    //: %1 is the backup drive, %2 the operation's display name.
    return tr("On the backup driver %1, apply %2 operations.")
        .arg(drive, CDialogJob::OperationDisplayName(job.operation));
}

void CDialogJobPageTarget::initializePage() {
    const CJob& job = Job();
    const bool usesTarget = job.UsesTarget();
    // The target widgets are hidden rather than removed, so the page layout is the same for every
    // operation.
    targetLabel_->setVisible(usesTarget);
    target_->setVisible(usesTarget);
    sync_->setVisible(usesTarget);
    target_->setText(QString::fromStdString(job.target));
    sync_->setChecked(job.sync);
    conflictLabel_->setVisible(usesTarget);
    conflict_->setVisible(usesTarget);
    // The box shows the policy from EffectivePolicy for the stored value and the operation, not
    // the raw stored value.
    conflict_->SetPolicy(EffectivePolicy(job.on_conflict, job.operation));
    backup_->setVisible(job.HasBackup());
    // The text is cleared when there is no backup, so text from an earlier job does not remain on
    // the hidden label.
    backup_->setText(job.HasBackup() ? BackupLine(job) : QString());
}

bool CDialogJobPageTarget::validatePage() {
    CJob scratch(Job());
    scratch.sync = sync_->isChecked();
    if (!Accepts(scratch, kJobSourceOptions)) return false;
    Job().sync = scratch.sync;
    // The policy is written after the check and only for jobs that use a target, so the value of a
    // hidden box never reaches the job.
    if (Job().UsesTarget()) Job().on_conflict = conflict_->Policy();
    return true;
}

}  // namespace app
}  // namespace kv
