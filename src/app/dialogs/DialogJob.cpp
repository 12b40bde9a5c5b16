/*
 * Builds the job wizard around one CJob held by reference. It always has a source page and a
 * confirm page, a target page when the job uses a target or has a backup, and at most one options
 * page picked by operation. The pages are given the wizard itself when they are made. Captions
 * join the operation's display name with a note for certain flags. RunPropertiesWizard edits a
 * copy of the job and writes it back only if the job is running neither before nor after the
 * wizard.
 */
#include "app/dialogs/DialogJob.h"

#include <QMessageBox>

#include "app/dialogs/DialogJobPageCompressOptions.h"
#include "app/dialogs/DialogJobPageConfirm.h"
#include "app/dialogs/DialogJobPageDecompressOptions.h"
#include "app/dialogs/DialogJobPagePassword.h"
#include "app/dialogs/DialogJobPageRenameOptions.h"
#include "app/dialogs/DialogJobPageShrinkOptions.h"
#include "app/dialogs/DialogJobPageSource.h"
#include "app/dialogs/DialogJobPageTarget.h"
#include "jobs/Job.h"

namespace kv {
namespace app {

CDialogJob::CDialogJob(CJob& job, bool creating, const JobWizardServices& services, QWidget* parent)
    : QWizard(parent), job_(job), creating_(creating), services_(services) {
    setWizardStyle(QWizard::ClassicStyle);
    // The first page shows no Back button.
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setWindowTitle(Caption());
    AddPages();
}

CDialogJob::~CDialogJob() = default;

QString CDialogJob::OperationDisplayName(JobOperation operation) {
    switch (operation) {
        case JobOperation::MOVE:
            return tr("Move");
        case JobOperation::DELETE:
            return tr("Delete");
        case JobOperation::CLEAN:
            return tr("Clean");
        case JobOperation::SHRINK:
            return tr("Shrink");
        case JobOperation::RENAME:
            return tr("Rename");
        case JobOperation::ENCRYPT:
            return tr("Encrypt");
        case JobOperation::DECRYPT:
            return tr("Decrypt");
        case JobOperation::COMPRESS:
            return tr("Compress");
        case JobOperation::DECOMPRESS:
            return tr("Decompress");
        case JobOperation::ENCRYPTNAME:
            return tr("Encrypt File Name");
        case JobOperation::DECRYPTNAME:
            return tr("Decrypt File Name");
        // Any operation not listed above is shown as Copy.
        default:
            return tr("Copy");
    }
}

QString CDialogJob::OptionNote(const CJob& job) {
    switch (job.operation) {
        case JobOperation::ENCRYPT:
        case JobOperation::ENCRYPTNAME:
            // Only these flag cases give a note. Any other job gets an empty note and a caption
            // without brackets.
            return job.HasFlag(ENCRYPT_FORMAT_1) ? tr("older format") : QString();
        case JobOperation::DECRYPT:
        case JobOperation::DECRYPTNAME:
            return job.HasFlag(CHECK_ONLY) ? tr("check only") : QString();
        case JobOperation::COMPRESS:
            // Traditional zip encryption is noted only together with archive encryption.
            // ZIP_TRADITIONAL_ENCRYPTION alone gives no note.
            return job.HasFlag(ARCHIVE_ENCRYPT) && job.HasFlag(ZIP_TRADITIONAL_ENCRYPTION)
                       ? tr("traditional zip encryption")
                       : QString();
        default:
            return {};
    }
}

QString CDialogJob::JobDisplayName(const CJob& job) {
    const QString note = OptionNote(job);
    if (note.isEmpty()) return OperationDisplayName(job.operation);
    //: An operation with its encryption choice; %1 the operation, %2 the choice,
    //: e.g. "Decrypt (check only)".
    return tr("%1 (%2)").arg(OperationDisplayName(job.operation), note);
}

QString CDialogJob::Caption() const {
    const QString note = OptionNote(job_);
    //: The wizard's caption; %1 is the operation's display name, e.g. "Copy Job".
    if (note.isEmpty()) return tr("%1 Job").arg(OperationDisplayName(job_.operation));
    //: The wizard's caption for a job with an encryption choice; %1 the operation,
    //: %2 the choice, e.g. "Decrypt Job (check only)".
    return tr("%1 Job (%2)").arg(OperationDisplayName(job_.operation), note);
}

void CDialogJob::UpdateCaption() {
    setWindowTitle(Caption());
    // Every page title is reset too, so the titles keep matching the window title after a flag
    // changes the note.
    for (int id : pageIds()) page(id)->setTitle(Caption());
}

bool CDialogJob::HasTargetPage(const CJob& job) {
    // A job with only a backup still gets the target page.
    return job.UsesTarget() || job.HasBackup();
}

void CDialogJob::ShowMessage(const QString& text) {
    // When a message sink is set, it takes the text and no modal box appears.
    if (messageSink_) {
        messageSink_(text);
        return;
    }
    QMessageBox::warning(this, windowTitle(), text);
}

void CDialogJob::AddPages() {
    // Page ids are fixed constants, so pages left out for an operation leave gaps. QWizard's
    // default order then moves to the next higher id that is present.
    setPage(kSourcePage, new CDialogJobPageSource(*this));
    if (HasTargetPage(job_)) setPage(kTargetPage, new CDialogJobPageTarget(*this));
    switch (job_.operation) {
        case JobOperation::SHRINK:
            setPage(kShrinkOptionsPage, new CDialogJobPageShrinkOptions(*this));
            break;
        case JobOperation::RENAME:
            setPage(kRenameOptionsPage, new CDialogJobPageRenameOptions(*this));
            break;
        case JobOperation::ENCRYPT:
        case JobOperation::DECRYPT:
        case JobOperation::ENCRYPTNAME:
        case JobOperation::DECRYPTNAME:
            setPage(kPasswordPage, new CDialogJobPagePassword(*this));
            break;
        case JobOperation::COMPRESS:
            setPage(kCompressOptionsPage, new CDialogJobPageCompressOptions(*this));
            break;
        case JobOperation::DECOMPRESS:
            setPage(kDecompressOptionsPage, new CDialogJobPageDecompressOptions(*this));
            break;
        default:
            break;
    }
    setPage(kConfirmPage, new CDialogJobPageConfirm(*this));
    setStartId(kSourcePage);
}

std::unique_ptr<CDialogJob> CreateJobWizard(CJob& job, bool creating,
                                            const JobWizardServices& services, QWidget* parent) {
    return std::make_unique<CDialogJob>(job, creating, services, parent);
}

bool RunJobWizard(QWidget* parent, CJob& job, bool creating, const JobWizardServices& services,
                  bool* runImmediately) {
    auto wizard = CreateJobWizard(job, creating, services, parent);
    // exec blocks until the wizard closes. RunImmediately is read even after Cancel.
    bool finished = wizard->exec() == QDialog::Accepted;
    if (runImmediately) *runImmediately = wizard->RunImmediately();
    return finished;
}

bool RunPropertiesWizard(QWidget* parent, CJob& job, const JobWizardServices& services,
                         bool* runImmediately) {
    // When no isRunning callback is set, the job counts as not running.
    auto running = [&] { return services.isRunning && services.isRunning(job); };
    if (running()) return false;
    // The wizard edits a copy, so Cancel, or a run that starts meanwhile, leaves the original job
    // untouched.
    CJob copy(job);
    bool run = false;
    // false opens the wizard for an existing job rather than a new one.
    if (!RunJobWizard(parent, copy, false, services, &run)) return false;
    // The job may have been started while the wizard was open (a scheduled
    // job whose turn came); its options are then read by the run.
    if (running()) return false;
    // The edited copy replaces the job only after both running checks have passed.
    job = copy;
    if (runImmediately) *runImmediately = run;
    return true;
}

}  // namespace app
}  // namespace kv
