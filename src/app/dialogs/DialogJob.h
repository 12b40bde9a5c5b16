#pragma once
// The job wizard: confirms and completes a new job before it enters the job
// list, and edits a job later ("Properties..."). It shows the page sequence of
// the job's operation (Source, [Target], options, Confirm); each page loads
// its controls from the job when shown and stores them back, after
// validation, when the user moves on. A page stores all of its options or,
// when one of them is refused, none. The job is changed only by pages the
// user has passed; callers give the wizard a copy and keep it only on Finish
// (RunPropertiesWizard does exactly that).
//
// One class serves every operation: the operation picks the option page.
//
// Lives on the GUI thread, like every widget.

#include <QWizard>
#include <functional>
#include <memory>

#include "jobs/JobTypes.h"

namespace kv {
class CJob;
class ISettingsStore;
class IFileSystem;
class IVolumeTable;
}  // namespace kv

namespace kv {
namespace app {

// What the wizard reads beyond the job: the filter history setting, and the
// file system and volumes for the rename preview (null: the real ones).
struct JobWizardServices {
    ISettingsStore* settings = nullptr;
    IFileSystem* fileSystem = nullptr;
    const IVolumeTable* volumes = nullptr;
    // Whether a job runs (asked of the job list); unset: no job runs.
    std::function<bool(const CJob&)> isRunning;
};

class CDialogJob : public QWizard {
    Q_OBJECT
  public:
    // Page ids, in the order the pages are shown.
    enum PageId {
        kSourcePage = 0,
        kTargetPage,
        kShrinkOptionsPage,
        kRenameOptionsPage,
        kPasswordPage,
        kCompressOptionsPage,
        kDecompressOptionsPage,
        kConfirmPage,
    };

    // Shows a validation message to the user; tests replace it to read the text.
    using MessageSink = std::function<void(const QString& text)>;

    // `job` must outlive the wizard. `creating` is true for a new job.
    CDialogJob(CJob& job, bool creating, const JobWizardServices& services,
               QWidget* parent = nullptr);
    ~CDialogJob() override;

    CJob& Job() { return job_; }
    bool Creating() const { return creating_; }
    const JobWizardServices& Services() const { return services_; }
    bool RunImmediately() const { return runImmediately_; }
    void SetRunImmediately(bool run) { runImmediately_ = run; }

    // "%s Job" with the operation's display name: the caption and every
    // page's title.
    QString Caption() const;
    // The operation's display name ("Copy", "Encrypt File Name", ...);
    // "Copy" for a value out of range.
    static QString OperationDisplayName(JobOperation operation);
    // What the job's encryption choices add to its operation ("check only",
    // "older format", "traditional zip encryption"); empty for the defaults.
    static QString OptionNote(const CJob& job);
    // The operation's display name with the note, "Decrypt (check only)".
    static QString JobDisplayName(const CJob& job);
    // Shows the caption again after a page changed the job's choices.
    void UpdateCaption();

    void SetMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }
    // A warning box over the wizard, unless a sink was set.
    void ShowMessage(const QString& text);

    // Whether the operation's wizard has the Target page: COPY and MOVE, or
    // any job with a backup drive.
    static bool HasTargetPage(const CJob& job);

  private:
    void AddPages();

    CJob& job_;
    bool creating_;
    JobWizardServices services_;
    bool runImmediately_ = true;
    MessageSink messageSink_;
};

// Creates the wizard for the job's operation.
std::unique_ptr<CDialogJob> CreateJobWizard(CJob& job, bool creating,
                                            const JobWizardServices& services,
                                            QWidget* parent = nullptr);

// Runs the wizard modally on `job`. True when it ended with Finish;
// *runImmediately then holds the "Run immediately" choice.
bool RunJobWizard(QWidget* parent, CJob& job, bool creating, const JobWizardServices& services,
                  bool* runImmediately);

// "Properties...": runs the wizard on a copy of `job` and copies the options
// back only when it ends with Finish and the job is still not running; on
// Cancel (or when the job started meanwhile) `job` is left exactly as it was.
// True when the options were copied back.
bool RunPropertiesWizard(QWidget* parent, CJob& job, const JobWizardServices& services,
                         bool* runImmediately);

}  // namespace app
}  // namespace kv
