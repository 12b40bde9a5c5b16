#pragma once
// The Template Help window: the rename template language as a page to read
// (plain text, counters, pieces of the old name, cases, dates and times, and
// worked examples). It is not modal, so it can stay open beside the rename
// options page; one window at a time. GUI thread only.

#include <QDialog>
#include <span>

class QTextBrowser;
class QWidget;

namespace kv {
namespace app {

// One worked example of the page: the old name and the templates (an empty
// extension or reference template is not used) give the new name. The
// texts are templates and file names, never translated.
struct TemplateExample {
    const char* oldName;
    const char* nameTemplate;
    const char* extensionTemplate;
    const char* reference;
    const char* newName;
};

class CTemplateHelpDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CTemplateHelpDialog(QWidget* parent = nullptr);

    // The examples the page shows, in its order.
    static std::span<const TemplateExample> Examples();
    // The page as rich text, in the current language.
    static QString PageText();

    QTextBrowser* Browser() const { return browser_; }

  private:
    QTextBrowser* browser_;
};

// Shows the Template Help window beside parent (or raises the one already
// open) and returns it.
CTemplateHelpDialog* ShowTemplateHelp(QWidget* parent);

}  // namespace app
}  // namespace kv
