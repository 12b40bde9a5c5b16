#pragma once
// CBackupDriveBox is the backup-drive box above the folder tree: one entry
// "Backup Driver  <drive>" per drive a user can pick, then "No Backup Driver"
// (the value empty), which is selected at first. Its value is the drive's
// mount point; the main window gives it to every new job. Selecting a value
// that is not in the list selects the first entry.
// User interface thread only.

#include <QComboBox>
#include <string>
#include <vector>

#include "platform/VolumeTable.h"

namespace kv::app {

class CBackupDriveBox final : public QComboBox {
    Q_OBJECT

  public:
    explicit CBackupDriveBox(QWidget* parent = nullptr);

    // Fills the box; "No Backup Driver" is selected afterwards.
    void SetDrives(const std::vector<Volume>& drives);
    // The mount point chosen, empty for "No Backup Driver".
    std::string Value() const;
    void SetValue(const std::string& mountPoint);

  signals:
    void valueChanged(const QString& mountPoint);
};

}  // namespace kv::app
