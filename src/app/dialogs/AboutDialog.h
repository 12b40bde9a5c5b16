#pragma once
// The About box: the program's picture, name, version and what it is. GUI
// thread only.

#include <QDialog>

class QWidget;

namespace kv {
namespace app {

class CAboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    // The version of this build, from the project's version.
    static QString Version();
};

// Runs the About box modally.
void ShowAboutDialog(QWidget* parent);

}  // namespace app
}  // namespace kv
