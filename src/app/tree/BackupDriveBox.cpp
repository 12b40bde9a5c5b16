/*
 * Fills a combo box with one entry per drive and a final "No Backup Driver" entry, each holding
 * the mount point's raw bytes as item data. Value and SetValue read and select by those bytes, and
 * every index change outside SetDrives is reported as valueChanged.
 */
#include "app/tree/BackupDriveBox.h"

#include <QFileIconProvider>
#include <QStyle>

#include "app/tree/PathText.h"

namespace kv::app {

CBackupDriveBox::CBackupDriveBox(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int) { emit valueChanged(PathToQString(Value())); });
}

void CBackupDriveBox::SetDrives(const std::vector<Volume>& drives) {
    // Blocked so that clearing and refilling the box emit no valueChanged.
    QSignalBlocker block(this);
    clear();
    QFileIconProvider icons;
    for (const Volume& v : drives) {
        // Raw bytes rather than QString, so a mount point that is not UTF-8 is still found again
        // by SetValue.
        QByteArray value(v.mountPoint.data(), static_cast<qsizetype>(v.mountPoint.size()));
        addItem(icons.icon(QFileIconProvider::Drive),
                tr("Backup Driver  %1").arg(PathForDisplay(v.mountPoint)), value);
    }
    addItem(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("No Backup Driver"),
            QByteArray());
    setCurrentIndex(count() - 1);
}

std::string CBackupDriveBox::Value() const {
    QByteArray value = currentData().toByteArray();
    return std::string(value.constData(), static_cast<size_t>(value.size()));
}

void CBackupDriveBox::SetValue(const std::string& mountPoint) {
    int found = findData(QByteArray(mountPoint.data(), static_cast<qsizetype>(mountPoint.size())));
    setCurrentIndex(found >= 0 ? found : 0);
}

}  // namespace kv::app
