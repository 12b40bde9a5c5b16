#include "app/dialogs/DialogJobPageConfirm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"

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
    Wizard().SetRunImmediately(runImmediately_->isChecked());
    Job().SetFlag(ABORT_ON_ERROR, abortOnError_->isChecked());
    return true;
}

}  // namespace app
}  // namespace kv
