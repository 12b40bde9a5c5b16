#pragma once
// A job wizard shown on the offscreen platform for a test: its messages are
// collected instead of shown, and its pages' controls are found by name.

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <memory>

#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "platform/MemorySettingsStore.h"
#include "platform/VolumeTable.h"

namespace kv::test {

class WizardHarness {
  public:
    explicit WizardHarness(CJob job, bool creating = true) : job_(std::move(job)) {
        services_.settings = &settings_;
        services_.volumes = &volumes_;
        wizard_ = app::CreateJobWizard(job_, creating, services_);
        wizard_->SetMessageSink([this](const QString& text) { messages_.push_back(text); });
        wizard_->show();
    }

    app::CDialogJob& Wizard() { return *wizard_; }
    CJob& Job() { return job_; }
    CMemorySettingsStore& Settings() { return settings_; }
    QStringList& Messages() { return messages_; }
    int CurrentId() const { return wizard_->currentId(); }

    // The control of the current page named `name`; fails the test when absent.
    template <typename T>
    T* Control(const char* name) {
        T* control = wizard_->currentPage()->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) QTest::qFail(name, __FILE__, __LINE__);
        return control;
    }
    void Check(const char* name, bool on) { Control<QAbstractButton>(name)->setChecked(on); }
    void Type(const char* name, const QString& text) {
        QLineEdit* edit = Control<QLineEdit>(name);
        edit->clear();
        // Key events that carry the text, as an input method sends them, so
        // that characters outside ASCII are typed too.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    void SetComboText(const char* name, const QString& text) {
        Control<QComboBox>(name)->setEditText(text);
    }
    // Next; true when the wizard moved on.
    bool Next() {
        const int before = wizard_->currentId();
        wizard_->next();
        return wizard_->currentId() != before;
    }
    // Next until the page `id`; false when a page refused or the wizard ended.
    bool GoTo(int id) {
        while (wizard_->currentId() != id) {
            if (wizard_->currentId() == app::CDialogJob::kConfirmPage || !Next()) return false;
        }
        return true;
    }

  private:
    CJob job_;
    CMemorySettingsStore settings_;
    FixedVolumeTable volumes_{std::vector<std::string>{}};
    app::JobWizardServices services_;
    std::unique_ptr<app::CDialogJob> wizard_;
    QStringList messages_;
};

// A job as the job manager prepares one before the wizard opens.
inline CJob NewJob(JobOperation operation, const std::string& backup = {}) {
    CJob job;
    job.id = "ABCDEF01";
    job.operation = operation;
    job.flags = CJob::DefaultFlags(operation);
    job.sources = {"/data/photos", "/data/notes.txt"};
    if (operation == JobOperation::COPY || operation == JobOperation::MOVE)
        job.target = "/media/usb/archive";
    job.backup = backup;
    return job;
}

}  // namespace kv::test
