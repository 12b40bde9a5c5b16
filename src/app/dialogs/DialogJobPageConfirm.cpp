#include "app/dialogs/DialogJobPageConfirm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPageConfirm::CDialogJobPageConfirm(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Confirm")) {
    runImmediately_ = new QCheckBox(tr("&Run immediately"), this);
    runImmediately_->setObjectName("runImmediately");
    abortOnError_ = new QCheckBox(tr("&Abort the job if error encountered"), this);
    abortOnError_->setObjectName("abortOnError");
    Body()->addWidget(runImmediately_);
    Body()->addWidget(abortOnError_);
    Body()->addStretch(1);
}

void CDialogJobPageConfirm::initializePage() {
    runImmediately_->setChecked(Wizard().RunImmediately());
    abortOnError_->setChecked(Job().HasFlag(ABORT_ON_ERROR));
}

bool CDialogJobPageConfirm::validatePage() {
    CJob scratch(Job());
    scratch.SetFlag(ABORT_ON_ERROR, abortOnError_->isChecked());
    // The last page checks the whole job, as the command line does.
    if (!Accepts(scratch, kAllJobOptions)) return false;
    Wizard().SetRunImmediately(runImmediately_->isChecked());
    Job().flags = scratch.flags;
    return true;
}

}  // namespace app
}  // namespace kv
