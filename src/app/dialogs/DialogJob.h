#pragma once
// The job wizard: confirms and completes a new job before it enters the job
// list, and edits a job later ("Properties..."). It shows the page sequence of
// the job's operation (Source, [Target], options, Confirm); each page loads
// its controls from the job when shown and stores them back, after
// validation, when the user moves on. The job is changed only by pages the
// user has passed; callers give the wizard a copy and keep it only on Finish.
//
// Lives on the GUI thread, like every widget.

#include <QWizard>
#include <memory>

namespace kv {
class CJob;
class ISettingsStore;
class IFileSystem;
class IVolumeTable;
}  // namespace kv

namespace kv::app {

// What the wizard reads beyond the job: the filter history setting, and the
// file system and volumes for the rename preview.
struct JobWizardServices {
    ISettingsStore* settings = nullptr;
    IFileSystem* fileSystem = nullptr;
    const IVolumeTable* volumes = nullptr;
};

class CDialogJob : public QWizard {
    Q_OBJECT
public:
    // `job` must outlive the wizard. `creating` is true for a new job.
    CDialogJob(CJob& job, bool creating, const JobWizardServices& services,
               QWidget* parent = nullptr);
    ~CDialogJob() override;

    CJob& Job() { return job_; }
    bool RunImmediately() const { return runImmediately_; }
    void SetRunImmediately(bool run) { runImmediately_ = run; }

private:
    CJob& job_;
    bool runImmediately_ = true;
};

// Creates the wizard for the job's operation.
std::unique_ptr<CDialogJob> CreateJobWizard(CJob& job, bool creating,
                                            const JobWizardServices& services,
                                            QWidget* parent = nullptr);

// Runs the wizard modally on `job`. True when it ended with Finish;
// *runImmediately then holds the "Run immediately" choice.
bool RunJobWizard(QWidget* parent, CJob& job, bool creating, const JobWizardServices& services,
                  bool* runImmediately);

}  // namespace kv::app
