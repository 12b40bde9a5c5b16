#pragma once
// The "Change Drivers" dialog: three drive combo boxes (source, target,
// backup) over the volume table, each starting at the job's current drive; a
// drive that is no longer mounted stays as an extra entry. OK is enabled only
// for a complete, consistent choice. GUI thread only.

#include <QDialog>
#include <string>

namespace kv {
class CJob;
class IVolumeTable;
}  // namespace kv

namespace kv::app {

struct ChosenDrives {
    std::string source;
    std::string target;
    std::string backup;
};

// Runs the dialog modally for `job`; true for OK with the choice in *chosen.
bool RunChangeDriversDialog(QWidget* parent, const CJob& job, const IVolumeTable& volumes,
                            ChosenDrives* chosen);

}  // namespace kv::app
