#include "app/dialogs/DialogJob.h"

#include "jobs/Job.h"

namespace kv::app {

CDialogJob::CDialogJob(CJob& job, bool creating, const JobWizardServices& services,
                       QWidget* parent)
    : QWizard(parent), job_(job) {}

CDialogJob::~CDialogJob() = default;

std::unique_ptr<CDialogJob> CreateJobWizard(CJob& job, bool creating,
                                            const JobWizardServices& services, QWidget* parent) {
    return std::make_unique<CDialogJob>(job, creating, services, parent);
}

bool RunJobWizard(QWidget* parent, CJob& job, bool creating, const JobWizardServices& services,
                  bool* runImmediately) {
    auto wizard = CreateJobWizard(job, creating, services, parent);
    bool finished = wizard->exec() == QDialog::Accepted;
    if (runImmediately) *runImmediately = wizard->RunImmediately();
    return finished;
}

}  // namespace kv::app
