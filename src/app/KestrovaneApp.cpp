#include "app/KestrovaneApp.h"

#include <QCoreApplication>

namespace kv::app {

CKestrovaneApp::CKestrovaneApp(const AppOptions& options)
    : settings_(options.settingsFile.isEmpty() ? CQtSettingsStore::DefaultFile()
                                               : options.settingsFile),
      passwords_(settings_, passwordDialog_),
      manager_(options.fileSystem, options.volumes),
      timers_([this](int id) {
          if (scheduler_) scheduler_->OnTimer(id);
      }),
      dataFolder_(options.dataFolder) {
    scheduler_ = std::make_unique<CJobScheduler>(manager_, timers_, prompter_, poster_);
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
    return true;
}

QString CKestrovaneApp::Notice() const { return QString::fromStdString(manager_.Notice()); }

void CKestrovaneApp::Close() {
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
    return services;
}

}  // namespace kv::app
