#include "app/KestrovaneApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include "joblist/JobRequestClient.h"

namespace kv::app {

CKestrovaneApp::CKestrovaneApp(const AppOptions& options)
    : settings_(options.settingsFile.isEmpty() ? CQtSettingsStore::DefaultFile()
                                               : options.settingsFile),
      passwords_(settings_, passwordDialog_, options.secrets ? options.secrets : &keyring_),
      manager_(options.fileSystem, options.volumes),
      timers_([this](int id) { OnTimer(id); }),
      dataFolder_(options.dataFolder) {
    scheduler_ = std::make_unique<CJobScheduler>(manager_, timers_, prompter_, poster_);
    // The scheduler's save points (a job ended, added, deleted, ...) write in
    // the background too, one write after another.
    scheduler_->SetSaver([this] { SaveSoon(); });
    QObject::connect(&saveWatcher_, &QFutureWatcher<bool>::finished, [this] {
        if (!saving_) return;  // WaitForSave has booked it already
        saving_ = false;
        // A failed write keeps the mark; the next tick tries again.
        if (saveWatcher_.result()) manager_.MarkSaved(savingChangeCount_);
        // A save point that came while the write ran: its changes now.
        if (savePending_) {
            savePending_ = false;
            SaveInBackground();
        }
    });
}

CKestrovaneApp::~CKestrovaneApp() {
    Close();
    poster_.Close();
}

bool CKestrovaneApp::Open() {
    passwords_.LoadSettings();
    if (!manager_.Initialize(dataFolder_)) {
        if (manager_.IsLockedByOther()) {
            openError_ = QCoreApplication::translate(
                             "KestrovaneApp",
                             "The job list in %1 is in use by another Kestrovane process (process "
                             "id %2). Only one program at a time can work on it; this one closes "
                             "without changing anything.")
                             .arg(QString::fromStdString(manager_.DataFolder()))
                             .arg(manager_.LockOwner());
        } else {
            openError_ = QString::fromStdString(manager_.Error());
        }
        return false;
    }
    if (!scheduler_->Open()) {
        openError_ = QCoreApplication::translate("KestrovaneApp",
                                                 "The job worker thread could not be started.");
        return false;
    }
    open_ = true;
    // One instance: others hand their requests here; without the socket
    // the window still works and they are refused as before.
    requestHandler_ = std::make_unique<CJobRequestHandler>(manager_, *scheduler_);
    requestServer_ = std::make_unique<CJobRequestServer>(
        poster_, [this](const JobRequest& request) { return HandleRequest(request); });
    if (const Status s = requestServer_->Open(manager_.DataFolder()); !s.ok()) {
        std::fprintf(stderr, "kestrovane: other processes cannot hand requests to this one: %s\n",
                     s.Message().c_str());
    }
    return true;
}

JobAnswer CKestrovaneApp::HandleRequest(const JobRequest& request) {
    if (request.command == "open") {
        QStringList arguments;
        for (const std::string& argument : request.arguments)
            arguments.append(QString::fromStdString(argument));
        if (commandLineHandler_) commandLineHandler_(arguments);
        return {};
    }
    return requestHandler_->Handle(request);
}

bool CKestrovaneApp::HandToOwner(const QStringList& arguments) {
    JobRequest request;
    request.command = "open";
    for (const QString& argument : arguments) request.arguments.push_back(argument.toStdString());
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        JobAnswer answer;
        switch (CJobRequestClient::Send(manager_.DataFolder(), request, &answer, 30000)) {
            case CJobRequestClient::Delivery::kAnswered:
                // A refusal (an owner without a window): OpenError keeps
                // saying whose the list is.
                return answer.status == 0;
            case CJobRequestClient::Delivery::kTimedOut:
                return false;
            default:
                break;
        }
        // The owner went away unanswered: this process may own the list now.
        if (Open() || !manager_.IsLockedByOther() || waited.elapsed() > 10000) return false;
        QThread::msleep(100);
    }
}

QString CKestrovaneApp::Notice() const {
    return QString::fromStdString(manager_.Notice());
}

void CKestrovaneApp::OnTimer(int id) {
    if (id == CJobScheduler::kSaveTimer) {
        SaveInBackground();
    } else if (scheduler_) {
        scheduler_->OnTimer(id);
    }
}

void CKestrovaneApp::SaveSoon() {
    if (saving_)
        savePending_ = true;  // written when the write under way ends
    else
        SaveInBackground();
}

void CKestrovaneApp::SaveInBackground() {
    // One write at a time: a tick during a slow write leaves it to the next.
    if (!open_ || saving_ || !manager_.IsChanged()) return;
    std::string text;
    if (!manager_.CatalogueText(&text, &savingChangeCount_)) return;
    saving_ = true;
    IFileSystem* fs = &manager_.FileSystem();
    saveWatcher_.setFuture(
        QtConcurrent::run([fs, path = manager_.CataloguePath(), text = std::move(text)] {
            return fs->WriteFileAtomically(path, text, 0600).ok();
        }));
}

void CKestrovaneApp::WaitForSave() {
    if (!saving_) return;
    saveWatcher_.waitForFinished();
    saving_ = false;
    if (saveWatcher_.result()) manager_.MarkSaved(savingChangeCount_);
}

void CKestrovaneApp::Close() {
    // Requests not carried out yet are dropped unanswered while this
    // process still owns the list: their senders then take it themselves.
    if (requestServer_) requestServer_->Close();
    // The closing save must not be overtaken by an older write; it writes
    // whatever a pending save point would have.
    WaitForSave();
    savePending_ = false;
    if (open_) {
        scheduler_->Close();
        open_ = false;
    }
    settings_.Flush();
}

JobWizardServices CKestrovaneApp::WizardServices() {
    JobWizardServices services;
    services.settings = &settings_;
    services.fileSystem = &manager_.FileSystem();
    services.volumes = &manager_.Volumes();
    services.isRunning = [this](const CJob& job) { return manager_.IsRunning(job); };
    return services;
}

}  // namespace kv::app
