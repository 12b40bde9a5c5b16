#include "app/dialogs/DialogFixDrivers.h"

namespace kv::app {

bool RunChangeDriversDialog(QWidget* parent, const CJob& job, const IVolumeTable& volumes,
                            ChosenDrives* chosen) {
    return false;
}

}  // namespace kv::app
