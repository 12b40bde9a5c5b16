/*
 * Builds the Change Drivers dialog for one job: a grid of rows for the source, target and backup
 * drive. Each row shows the current drive read-only beside a combo box of the user's drives. A
 * change in any combo box reruns UpdateOk, which asks ChoiceIsComplete about the drives Chosen
 * returns, and the OK click is checked again before the dialog accepts. RunChangeDriversDialog
 * runs the dialog modally and copies the choice out only on OK.
 */
#include "app/dialogs/DialogFixDrivers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/DriverComboBox.h"
#include "jobs/Job.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace app {

namespace {

// A read-only field for the current drive. Its object name lets each row's field be told apart.
QLineEdit* CurrentDriveBox(const std::string& drive, const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(QString::fromStdString(drive), parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    return box;
}

}  // namespace

CDialogFixDrivers::CDialogFixDrivers(const CJob& job, const IVolumeTable& volumes, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Change Drivers"));
    // DELETE has no target; neither has any other job that names none, whose
    // target a new drive would invent.
    showTarget_ = job.operation != JobOperation::DELETE && !job.target.empty();
    showBackup_ = job.HasBackup();

    // The source drive is judged by the first source only. A job with no sources starts with an
    // empty current drive.
    const std::string sourceDrive =
        job.sources.empty() ? std::string() : volumes.DriveOf(job.sources.front());
    const std::string targetDrive = showTarget_ ? volumes.DriveOf(job.target) : std::string();
    // job.backup is used as the drive just as it stands, while the source and target drives are
    // looked up from paths.
    const std::string backupDrive = job.backup;
    const std::vector<Volume> drives = volumes.UserDrives();

    source_ = new CDriverComboBox(this);
    source_->setObjectName("sourceDrive");
    source_->SetDrives(drives, sourceDrive);
    target_ = new CDriverComboBox(this);
    target_->setObjectName("targetDrive");
    target_->SetDrives(drives, targetDrive);
    backup_ = new CDriverComboBox(this);
    backup_->setObjectName("backupDrive");
    // All three boxes are filled, even for hidden rows. Chosen then leaves the hidden ones out of
    // its result.
    backup_->SetDrives(drives, backupDrive);

    auto* grid = new QGridLayout();
    // Only the New column takes extra width when the dialog grows.
    grid->setColumnStretch(2, 1);
    grid->addWidget(new QLabel(tr("Current"), this), 0, 1);
    grid->addWidget(new QLabel(tr("New"), this), 0, 2);
    auto addRow = [&](int row, const QString& label, const std::string& current,
                      CDriverComboBox* box, const QString& name, bool shown) {
        auto* text = new QLabel(label, this);
        // The buddy lets the label's mnemonic, e.g. Alt+S, move focus to the combo box.
        text->setBuddy(box);
        QLineEdit* currentBox = CurrentDriveBox(current, name, this);
        grid->addWidget(text, row, 0);
        grid->addWidget(currentBox, row, 1);
        grid->addWidget(box, row, 2);
        for (QWidget* w : {static_cast<QWidget*>(text), static_cast<QWidget*>(currentBox),
                           static_cast<QWidget*>(box)})
            w->setVisible(shown);
    };
    addRow(1, tr("&Source drive:"), sourceDrive, source_, "currentSource", true);
    addRow(2, tr("&Target drive:"), targetDrive, target_, "currentTarget", showTarget_);
    addRow(3, tr("&Backup drive:"), backupDrive, backup_, "currentBackup", showBackup_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        // The choice is checked again at the click, not only through the button's enabled state.
        if (CanAccept()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons_);

    // A change in any box re-evaluates OK. The call after the loop sets OK's first state.
    for (CDriverComboBox* box : {source_, target_, backup_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    UpdateOk();
}

ChosenDrives CDialogFixDrivers::Chosen() const {
    ChosenDrives chosen;
    chosen.source = source_->Drive();
    // A hidden row leaves its field empty, and ChoiceIsComplete does not require it then.
    if (showTarget_) chosen.target = target_->Drive();
    if (showBackup_) chosen.backup = backup_->Drive();
    return chosen;
}

bool CDialogFixDrivers::ChoiceIsComplete(bool targetShown, bool backupShown,
                                         const ChosenDrives& chosen) {
    // For example, source "D:" with target "E:" and backup "E:" both shown fails the last check,
    // while backup "F:" passes. Drives are compared as exact strings.
    if (chosen.source.empty()) return false;
    if (targetShown && chosen.target.empty()) return false;
    if (backupShown) {
        if (chosen.backup.empty()) return false;
        // A backup on the target's own drive would back nothing up.
        if (targetShown && chosen.backup == chosen.target) return false;
    }
    return true;
}

bool CDialogFixDrivers::CanAccept() const {
    return ChoiceIsComplete(showTarget_, showBackup_, Chosen());
}

void CDialogFixDrivers::UpdateOk() {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(CanAccept());
}

bool RunChangeDriversDialog(QWidget* parent, const CJob& job, const IVolumeTable& volumes,
                            ChosenDrives* chosen) {
    CDialogFixDrivers dialog(job, volumes, parent);
    // On Cancel, *chosen is left untouched. A null chosen simply discards the choice.
    if (dialog.exec() != QDialog::Accepted) return false;
    if (chosen) *chosen = dialog.Chosen();
    return true;
}

}  // namespace app
}  // namespace kv
