#pragma once
// The "Change Drivers" dialog: three drive combo boxes (source, target,
// backup) over the volume table, each starting at the job's current drive
// with that drive shown beside it; a drive that is no longer mounted stays
// as an extra entry. The target row is hidden for DELETE and for a job
// without a target; the backup row for a job without a backup drive. OK is
// enabled only for a complete, consistent choice: a source drive, a target
// drive where the row is shown, and a backup drive (where the job has one)
// that differs from the chosen target drive (drives compare exactly).
// GUI thread only.

#include <QDialog>
#include <string>

namespace kv {
class CJob;
class IVolumeTable;
}  // namespace kv

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kv {
namespace app {

class CDriverComboBox;

struct ChosenDrives {
    std::string source;
    std::string target;
    std::string backup;
};

class CDialogFixDrivers : public QDialog {
    Q_OBJECT
  public:
    CDialogFixDrivers(const CJob& job, const IVolumeTable& volumes, QWidget* parent = nullptr);

    // The drives chosen now; empty for a hidden row or no choice.
    ChosenDrives Chosen() const;
    // Whether OK may be pressed for this choice.
    bool CanAccept() const;

    CDriverComboBox* SourceBox() const { return source_; }
    CDriverComboBox* TargetBox() const { return target_; }
    CDriverComboBox* BackupBox() const { return backup_; }
    bool TargetRowShown() const { return showTarget_; }
    bool BackupRowShown() const { return showBackup_; }

    // The rule behind CanAccept, for a choice of drives.
    static bool ChoiceIsComplete(bool targetShown, bool backupShown, const ChosenDrives& chosen);

  private:
    void UpdateOk();

    bool showTarget_;
    bool showBackup_;
    CDriverComboBox* source_;
    CDriverComboBox* target_;
    CDriverComboBox* backup_;
    QDialogButtonBox* buttons_;
};

// Runs the dialog modally for `job`; true for OK with the choice in *chosen.
bool RunChangeDriversDialog(QWidget* parent, const CJob& job, const IVolumeTable& volumes,
                            ChosenDrives* chosen);

}  // namespace app
}  // namespace kv
