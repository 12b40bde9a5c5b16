#pragma once
// The wizard's Rename Options page: what RENAME renames (files, folders),
// the name template with its numbering, the extension template, the
// reference template matched against the old name, the order of numbering
// (name, date modified, size, date taken; descending), conflict resolution,
// three help buttons explaining the template formats, and a live preview of
// the new names (CRenamePreviewPanel) as the templates are typed.
//
// Storing is all or nothing: when a checked part's template does not parse,
// the job keeps every option it had. GUI thread only.

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;
class QComboBox;
class QToolButton;

namespace kv {
namespace app {

class CRenamePreviewPanel;

class CDialogJobPageRenameOptions : public CDialogJobPage {
    Q_OBJECT
  public:
    // The template that did not parse, if any.
    enum class TemplateProblem { kNone, kName, kExtension, kReference };

    explicit CDialogJobPageRenameOptions(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

    // The texts of the help buttons: the template format and the reference format.
    static QString TemplateHelp();
    static QString ReferenceHelp();
    // The widest a help tooltip may be, in pixels.
    static constexpr int kHelpWidth = 400;

    CRenamePreviewPanel* Preview() { return preview_; }

  private:
    // Writes the page's choice into `job`; stops at the first checked
    // template that does not parse and tells which.
    TemplateProblem ReadInto(CJob* job) const;
    // Stores the page into the job when every checked template parses.
    TemplateProblem Store();
    void UpdateEnabling();
    void RefreshPreview();
    QToolButton* HelpButton(const QString& text, const QString& name);

    QCheckBox* renameFiles_;
    QCheckBox* renameFolders_;
    QCheckBox* changeName_;
    QComboBox* nameTemplate_;
    QComboBox* numbering_;
    QCheckBox* changeExtension_;
    QComboBox* extensionTemplate_;
    QCheckBox* reference_;
    QComboBox* referenceTemplate_;
    QCheckBox* skipUnmatched_;
    QCheckBox* resolveConflicts_;
    QComboBox* order_;  // the order of numbering, by RenameOrder value
    QCheckBox* descending_;
    CRenamePreviewPanel* preview_;
    bool loading_ = false;
};

}  // namespace app
}  // namespace kv
