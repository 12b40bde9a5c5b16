/*
 * Mirrors three job flags in check boxes. initializePage loads them from the job. validatePage
 * sets them on a copy of the job and lets Accepts check that copy against the shrink options. Only
 * when the copy is accepted are its flags copied back, so a rejected choice keeps the page open
 * and leaves the job as it was.
 */
#include "app/dialogs/DialogJobPageShrinkOptions.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPageShrinkOptions::CDialogJobPageShrinkOptions(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Shrink Options")) {
    fileFolders_ = new QCheckBox(tr("&Shrink folders which has one child file"), this);
    fileFolders_->setObjectName("shrinkFileFolders");
    subfolderFolders_ = new QCheckBox(tr("Shrink folders wwhich has one sub folder"), this);
    subfolderFolders_->setObjectName("shrinkSubfolderFolders");
    resolveConflicts_ =
        new QCheckBox(tr("If the name exists, try new file names to resolve conflicts"), this);
    resolveConflicts_->setObjectName("resolveConflicts");
    Body()->addWidget(fileFolders_);
    Body()->addWidget(subfolderFolders_);
    Body()->addWidget(resolveConflicts_);
    Body()->addStretch(1);
}

void CDialogJobPageShrinkOptions::initializePage() {
    const CJob& job = Job();
    fileFolders_->setChecked(job.HasFlag(SHRINK_FILE_FOLDERS));
    subfolderFolders_->setChecked(job.HasFlag(SHRINK_SUBFOLDER_FOLDERS));
    resolveConflicts_->setChecked(job.HasFlag(RESOLVE_CONFLICTS));
}

bool CDialogJobPageShrinkOptions::validatePage() {
    // Works on a copy so that a failed check changes nothing in the wizard's job.
    CJob scratch(Job());
    scratch.SetFlag(SHRINK_FILE_FOLDERS, fileFolders_->isChecked());
    scratch.SetFlag(SHRINK_SUBFOLDER_FOLDERS, subfolderFolders_->isChecked());
    scratch.SetFlag(RESOLVE_CONFLICTS, resolveConflicts_->isChecked());
    // Returning false keeps the wizard on this page.
    if (!Accepts(scratch, kJobShrinkOptions)) return false;
    // Only the flags are taken over, because they are the only fields this page sets on the copy.
    Job().flags = scratch.flags;
    return true;
}

}  // namespace app
}  // namespace kv
