#include "app/dialogs/DialogJobPageConfirm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "app/dialogs/PlanSummaryPanel.h"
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
    // The plan of the job, below the options.
    plan_ = new CPlanSummaryPanel(wizard.Services().fileSystem, wizard.Services().volumes, this);
    plan_->setObjectName("planSummary");
    Body()->addWidget(plan_, 1);
    Body()->addStretch(1);
}

void CDialogJobPageConfirm::cleanupPage() {
    plan_->Stop();  // the page was left: its plan is no longer wanted
}

void CDialogJobPageConfirm::initializePage() {
    runImmediately_->setChecked(Wizard().RunImmediately());
    abortOnError_->setChecked(Job().HasFlag(ABORT_ON_ERROR));
    plan_->Request(Job());
}

bool CDialogJobPageConfirm::validatePage() {
    CJob scratch(Job());
    scratch.SetFlag(ABORT_ON_ERROR, abortOnError_->isChecked());
    // The last page checks the whole job, as the command line does.
    if (!Accepts(scratch, kAllJobOptions)) return false;
    Wizard().SetRunImmediately(runImmediately_->isChecked());
    Job().flags = scratch.flags;
    plan_->Stop();
    return true;
}

}  // namespace app
}  // namespace kv
