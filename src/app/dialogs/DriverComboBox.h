#pragma once
// A combo box of drives: the user-pickable mount points of the volume table
// (shown as the mount point with its device, with a drive icon), plus an
// extra entry for a drive that is not mounted now, so that a job's old drive
// can still be shown. Each entry's data is the mount point. GUI thread only.

#include <QComboBox>
#include <string>
#include <vector>

namespace kv {
struct Volume;
}

namespace kv {
namespace app {

class CDriverComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CDriverComboBox(QWidget* parent = nullptr);

    // Lists `drives` and selects `current`; a `current` that is not among
    // them gets an entry of its own; an empty one selects nothing.
    void SetDrives(const std::vector<Volume>& drives, const std::string& current);
    // The chosen mount point; empty when none is chosen.
    std::string Drive() const;
    // Chooses the entry of `drive`; false when there is none.
    bool SelectDrive(const std::string& drive);

    // The display text of a mounted drive.
    static QString DisplayText(const Volume& drive);
};

}  // namespace app
}  // namespace kv
