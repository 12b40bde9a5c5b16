#pragma once
// CKestrovaneApp binds the core's services to Qt in one place: the settings
// file (QSettings), the job manager on the data folder (holding its lock),
// the scheduler with its Qt timers, queued notifications and message boxes,
// and the password store with the "Enter Password" dialog. The main window
// and the tests build on it; the data folder, file system and volume table
// can be given so that tests run on temporary folders.
//
// The 30-second save of the job list, and the save at each of the
// scheduler's save points (a job ended, was added, deleted, moved, edited,
// paused), takes the catalogue's text on the GUI thread and writes the file
// on a helper thread, so that the window never waits for the disk while a
// job runs. Writes never overlap: a save point during a write is written
// right after it, with the list as it is then. The final save when the
// program closes is written at once, after any write still under way.
//
// One instance: while it owns the job list it takes requests from other
// processes of the user (see CJobRequestServer): a second `kestrovane`
// hands over its command line, `kestrovane-cli add`, `pause`... their
// commands, carried out here with the questions asked in this window.
//
// GUI thread only; the scheduler's worker and the catalogue writer reach it
// only through queued notifications.

#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/QtMessagePoster.h"
#include "app/QtPrompter.h"
#include "app/QtSettingsStore.h"
#include "app/QtTimerHost.h"
#include "app/SecretServiceStore.h"
#include "app/dialogs/DialogJob.h"
#include "app/dialogs/DialogPassword.h"
#include "crypto/PasswordHandler.h"
#include "joblist/JobManager.h"
#include "joblist/JobRequestHandler.h"
#include "joblist/JobRequestServer.h"
#include "joblist/JobScheduler.h"

namespace kv::app {

struct AppOptions {
    std::string dataFolder;                 // empty: the user's data folder
    QString settingsFile;                   // empty: the user's settings file
    IFileSystem* fileSystem = nullptr;      // null: the real one
    const IVolumeTable* volumes = nullptr;  // null: the mount table
    // Saved passwords: null keeps them in the desktop's keyring when one
    // runs (else in the settings file).
    ISecretStore* secrets = nullptr;
};

class CKestrovaneApp {
  public:
    explicit CKestrovaneApp(const AppOptions& options = {});
    ~CKestrovaneApp();
    CKestrovaneApp(const CKestrovaneApp&) = delete;
    CKestrovaneApp& operator=(const CKestrovaneApp&) = delete;

    // Loads the password store's settings, takes the data folder (and its
    // lock), loads the job list and starts the scheduler. False when the job
    // list cannot be had: see OpenError, and RefusedByOwner for a list that
    // another process holds (then nothing was changed on disk).
    bool Open();
    const QString& OpenError() const { return openError_; }
    bool RefusedByOwner() const { return manager_.IsLockedByOther(); }
    int64_t LockOwner() const { return manager_.LockOwner(); }
    // Something to tell the user once after a successful Open (an
    // unreadable catalogue that was set aside), empty otherwise.
    QString Notice() const;

    // Stops a running job keeping its state, saves the job list, writes the
    // settings. Safe to call more than once.
    void Close();

    CJobManager& Manager() { return manager_; }
    CJobScheduler& Scheduler() { return *scheduler_; }
    CQtSettingsStore& Settings() { return settings_; }
    CPasswordHandler& Passwords() { return passwords_; }
    CQtPrompter& Prompter() { return prompter_; }
    CQtTimerHost& Timers() { return timers_; }
    JobWizardServices WizardServices();

    // One instance: where a command line handed over by a second
    // `kestrovane` goes (the main window's HandleCommandLine).
    void SetCommandLineHandler(std::function<void(const QStringList&)> handler) {
        commandLineHandler_ = std::move(handler);
    }
    bool IsOpen() const { return open_; }
    // Open was refused because another process owns the list: hands it the
    // command line (arguments with absolute paths). True when the owner
    // took it; false when it refused (OpenError names the owner) or could not be
    // reached, and then this process tried Open again meanwhile: IsOpen
    // says whether it owns the list now.
    bool HandToOwner(const QStringList& arguments);

    // A timer of the scheduler fired (the save timer saves in the background).
    void OnTimer(int id);
    // True while a catalogue write runs on the helper thread, or one waits
    // for it to end.
    bool IsSaving() const { return saving_ || savePending_; }

  private:
    // A save point of the scheduler: writes in the background now, or right
    // after the write under way.
    void SaveSoon();
    void SaveInBackground();
    void WaitForSave();

    CQtSettingsStore settings_;
    CDialogPassword passwordDialog_;
    CPasswordHandler passwords_;
    CJobManager manager_;
    CQtMessagePoster poster_;
    CQtTimerHost timers_;
    CQtPrompter prompter_;
    std::unique_ptr<CJobScheduler> scheduler_;
    std::string dataFolder_;
    QString openError_;
    bool open_ = false;
    bool saving_ = false;
    bool savePending_ = false;
    uint64_t savingChangeCount_ = 0;
    QFutureWatcher<bool> saveWatcher_;
    // The desktop's keyring for saved passwords (used unless the options
    // name another store).
    CSecretServiceStore keyring_;
    // One instance: requests of other processes.
    JobAnswer HandleRequest(const JobRequest& request);
    std::function<void(const QStringList&)> commandLineHandler_;
    std::unique_ptr<CJobRequestHandler> requestHandler_;
    std::unique_ptr<CJobRequestServer> requestServer_;
};

}  // namespace kv::app
