#pragma once
// The About box: the program's picture, name and version. GUI thread only.

class QWidget;

namespace kv::app {

void ShowAboutDialog(QWidget* parent);

}  // namespace kv::app
