#include "app/dialogs/DialogJobPageConfirm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "app/dialogs/PlanSummaryPanel.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"
#include "platform/SettingsStore.h"

namespace kv {
namespace app {

namespace {

// Verification after copy: a new job's default, the last choice made.
constexpr char kVerifySetting[] = "VerifyCopies";

}  // namespace

CDialogJobPageConfirm::CDialogJobPageConfirm(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Confirm")) {
    runImmediately_ = new QCheckBox(tr("&Run immediately"), this);
    runImmediately_->setObjectName("runImmediately");
    abortOnError_ = new QCheckBox(tr("&Abort the job if error encountered"), this);
    abortOnError_->setObjectName("abortOnError");
    Body()->addWidget(runImmediately_);
    Body()->addWidget(abortOnError_);
    // Verification after copy.
    verifyCopies_ = new QCheckBox(tr("&Verify copies after writing"), this);
    verifyCopies_->setObjectName("verifyCopies");
    Body()->addWidget(verifyCopies_);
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
    // Verification after copy, for the jobs that write copies.
    const bool fits = OperationVerifiesCopies(Job().operation);
    verifyCopies_->setVisible(fits);
    bool verify = Job().HasFlag(VERIFY_COPIES);
    ISettingsStore* settings = Wizard().Services().settings;
    if (fits && Wizard().Creating() && settings != nullptr)
        verify = settings->ReadNumber(kVerifySetting).value_or(0) != 0;
    verifyCopies_->setChecked(fits && verify);
}

bool CDialogJobPageConfirm::validatePage() {
    CJob scratch(Job());
    scratch.SetFlag(ABORT_ON_ERROR, abortOnError_->isChecked());
    const bool verifies = OperationVerifiesCopies(scratch.operation);
    scratch.SetFlag(VERIFY_COPIES, verifies && verifyCopies_->isChecked());
    // The last page checks the whole job, as the command line does.
    if (!Accepts(scratch, kAllJobOptions)) return false;
    Wizard().SetRunImmediately(runImmediately_->isChecked());
    Job().flags = scratch.flags;
    plan_->Stop();
    ISettingsStore* settings = Wizard().Services().settings;
    if (verifies && Wizard().Creating() && settings != nullptr)
        settings->WriteNumber(kVerifySetting, verifyCopies_->isChecked() ? 1 : 0);
    return true;
}

}  // namespace app
}  // namespace kv
