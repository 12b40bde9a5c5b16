#include "app/dialogs/AboutDialog.h"

#include <QMessageBox>

namespace kv::app {

void ShowAboutDialog(QWidget* parent) { QMessageBox::about(parent, "Kestrovane", "Kestrovane"); }

}  // namespace kv::app
