/*
 * Fills a combo box with mounted drives and keeps each entry's mount point as its item data, so
 * SetDrives, SelectDrive and Drive find and report drives by mount point, not by the shown text. A
 * named drive that is not among the listed ones still gets an entry of its own, marked with a
 * warning icon.
 */
#include "app/dialogs/DriverComboBox.h"

#include <QStyle>

#include "platform/VolumeTable.h"

namespace kv {
namespace app {

CDriverComboBox::CDriverComboBox(QWidget* parent) : QComboBox(parent) {
    // The box widens to its longest entry, which may be a mount point followed by its device.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

QString CDriverComboBox::DisplayText(const Volume& drive) {
    const QString mountPoint = QString::fromStdString(drive.mountPoint);
    // With no device the text is the bare mount point; otherwise it is the mount point with the
    // device in brackets, such as "/media/usb (/dev/sdb1)".
    if (drive.source.empty()) return mountPoint;
    return QStringLiteral("%1 (%2)").arg(mountPoint, QString::fromStdString(drive.source));
}

void CDriverComboBox::SetDrives(const std::vector<Volume>& drives, const std::string& current) {
    clear();
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const Volume& drive : drives) {
        addItem(driveIcon, DisplayText(drive), QString::fromStdString(drive.mountPoint));
    }
    if (current.empty()) {
        // Index -1 shows nothing chosen, so Drive() returns an empty string.
        setCurrentIndex(-1);
        return;
    }
    if (!SelectDrive(current)) {
        //: A drive that the job names but that is not mounted now; %1 is its mount point.
        addItem(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                tr("%1 (not mounted)").arg(QString::fromStdString(current)),
                QString::fromStdString(current));
        setCurrentIndex(count() - 1);
    }
}

bool CDriverComboBox::SelectDrive(const std::string& drive) {
    // The search compares item data, which is the mount point, so the display text never matters
    // here.
    const int index = findData(QString::fromStdString(drive));
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

std::string CDriverComboBox::Drive() const {
    if (currentIndex() < 0) return {};
    return currentData().toString().toStdString();
}

}  // namespace app
}  // namespace kv
