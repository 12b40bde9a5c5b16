/*
 * Edits how a rename job builds new names: which items are renamed, the name, extension and
 * reference templates (each with its own switch), the numbering scope, the sort order and conflict
 * handling. It also drives a preview panel. ReadInto is the only reader of the controls: it writes
 * them into a given job and stops at the first enabled template that does not parse. Store,
 * validatePage and RefreshPreview each call it on a scratch copy. While initializePage fills the
 * controls, loading_ keeps the signals they fire from storing or previewing.
 */
#include "app/dialogs/DialogJobPageRenameOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialogs/DialogJob.h"
#include "app/dialogs/RenamePreviewPanel.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"
#include "rename/RenamingTemplate.h"

namespace kv {
namespace app {

namespace {

// An editable box that offers presets but never adds typed text to its list; it takes spare width
// and stays wide enough for sixteen characters.
QComboBox* TemplateCombo(QWidget* parent, const QString& name, const QStringList& presets) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(presets);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setMinimumContentsLength(16);
    return combo;
}

// A tooltip text that wraps at `width` pixels: rich text in a table of that
// width, the plain text escaped so that "<#>" stays visible.
QString WrappedTip(const QString& text, int width) {
    return QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
        .arg(width)
        .arg(text.toHtmlEscaped());
}

}  // namespace

CDialogJobPageRenameOptions::CDialogJobPageRenameOptions(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Rename Options")) {
    renameFiles_ = new QCheckBox(tr("&Rename files"), this);
    renameFiles_->setObjectName("renameFiles");
    renameFolders_ = new QCheckBox(tr("Rename &folders"), this);
    renameFolders_->setObjectName("renameFolders");
    changeName_ = new QCheckBox(tr("Chan&ge name"), this);
    changeName_->setObjectName("changeName");
    nameTemplate_ =
        TemplateCombo(this, "nameTemplate", {"File_<#>", "File_<##>", "File_<###>", "File_<####>"});
    numbering_ = new QComboBox(this);
    numbering_->setObjectName("numbering");
    // ReadInto stores currentIndex as numbering_mode, and initializePage clamps a stored mode into
    // 0..2, so the meaning of each mode follows the order of these three entries.
    numbering_->addItems(
        {tr("Numbering in folders"), tr("Numbering in top folders"), tr("Numbering globally")});
    auto* numberingLabel = new QLabel(tr("N&umbering:"), this);
    numberingLabel->setBuddy(numbering_);
    changeExtension_ = new QCheckBox(tr("Change e&xtension"), this);
    changeExtension_->setObjectName("changeExtension");
    extensionTemplate_ =
        TemplateCombo(this, "extensionTemplate", {"<@.:Lowercase>", "<@.:Uppercase>"});
    reference_ = new QCheckBox(tr("Referen&ce original file name"), this);
    reference_->setObjectName("referenceName");
    referenceTemplate_ = TemplateCombo(this, "referenceTemplate",
                                       {"<&>-<#>.<*>", "<&>_<#>.<*>", "<&> <#>.<*>", "<&><#>.<*>"});
    skipUnmatched_ = new QCheckBox(tr("&Don't rename if doesn't match"), this);
    skipUnmatched_->setObjectName("skipUnmatched");
    resolveConflicts_ =
        new QCheckBox(tr("&If the name exists, try new file names to resolve conflicts"), this);
    resolveConflicts_->setObjectName("resolveConflicts");
    // The order of numbering, by RenameOrder value.
    order_ = new QComboBox(this);
    order_->setObjectName("order");
    // Four entries, read back by index as RenameOrder and loaded with a clamp to kRenameOrderCount
    // - 1.
    order_->addItems({tr("Name"), tr("Date modified"), tr("Size"), tr("Date taken")});
    auto* orderLabel = new QLabel(tr("&Order:"), this);
    orderLabel->setBuddy(order_);
    descending_ = new QCheckBox(tr("D&escending"), this);
    descending_->setObjectName("descending");

    auto* what = new QHBoxLayout();
    what->addWidget(renameFiles_);
    what->addWidget(renameFolders_);
    what->addStretch(1);

    auto* grid = new QGridLayout();
    // Column 1 takes the extra width, so the templates grow while the switches and ? buttons keep
    // their size.
    grid->setColumnStretch(1, 1);
    grid->addWidget(changeName_, 0, 0);
    grid->addWidget(nameTemplate_, 0, 1);
    grid->addWidget(HelpButton(TemplateHelp(), "nameHelp"), 0, 2);
    auto* numberingRow = new QHBoxLayout();
    numberingRow->addWidget(numberingLabel);
    numberingRow->addWidget(numbering_);
    numberingRow->addSpacing(12);
    numberingRow->addWidget(orderLabel);
    numberingRow->addWidget(order_);
    numberingRow->addWidget(descending_);
    numberingRow->addStretch(1);
    // The numbering and order controls share one row under the name template, in the template
    // column.
    grid->addLayout(numberingRow, 1, 1);
    grid->addWidget(changeExtension_, 2, 0);
    grid->addWidget(extensionTemplate_, 2, 1);
    grid->addWidget(HelpButton(TemplateHelp(), "extensionHelp"), 2, 2);
    grid->addWidget(reference_, 3, 0);
    grid->addWidget(referenceTemplate_, 3, 1);
    grid->addWidget(HelpButton(ReferenceHelp(), "referenceHelp"), 3, 2);
    grid->addWidget(skipUnmatched_, 4, 1);

    preview_ =
        new CRenamePreviewPanel(wizard.Services().fileSystem, wizard.Services().volumes, this);
    preview_->setObjectName("preview");

    Body()->addLayout(what);
    Body()->addLayout(grid);
    Body()->addWidget(resolveConflicts_);
    Body()->addWidget(preview_, 1);

    // The three part switches store the page at once (silently), as Next
    // would, and switch their controls.
    for (QCheckBox* part : {changeName_, changeExtension_, reference_}) {
        // The handler returns during initializePage, which sets these boxes from the job itself.
        // Otherwise Store writes the page into the job at once. If an enabled template does not
        // parse, Store leaves the job as it was and shows nothing; Next reports the problem.
        connect(part, &QCheckBox::toggled, this, [this] {
            if (loading_) return;
            Store();
            UpdateEnabling();
        });
    }
    // Every control change asks for a new preview; the part switches get this second handler in
    // addition to the storing one above.
    for (QCheckBox* box : {renameFiles_, renameFolders_, changeName_, changeExtension_, reference_,
                           skipUnmatched_, resolveConflicts_, descending_}) {
        connect(box, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
    }
    for (QComboBox* combo : {nameTemplate_, extensionTemplate_, referenceTemplate_}) {
        connect(combo, &QComboBox::editTextChanged, this, [this] { RefreshPreview(); });
    }
    // The numbering and order boxes are not editable, so only their index changes matter.
    connect(numbering_, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
    connect(order_, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
}

QString CDialogJobPageRenameOptions::TemplateHelp() {
    // Three separately translated sentences joined by spaces; the same text serves as the tooltip
    // for the name and extension templates.
    return tr("The name template and extension template use the same format. They use <> to "
              "indicate a dynamic string. Any text that out of <> will be used as is. Use <#> to "
              "generate serial number. for example, \"abc_<###>\" will generate number such as "
              "\"abc_001\"; You can use reference to do group match if want to reference the "
              "original file name. Please refer to the help for more information.") +
           QLatin1Char(' ') +
           tr("<$date>, <$time> and <$starttime> insert the present date and time, "
              "<$modified> the file's modification time and <$taken> the date the photo was "
              "taken (from a JPEG's EXIF data; other files and photos without it use the "
              "modification time); a strftime format may follow a colon, as in "
              "<$taken:%Y-%m-%d>, else the date is written as %Y%m%d. <$folder> inserts the "
              "name of the file's folder.") +
           QLatin1Char(' ') + tr("Click ? for the Template Help.");
}

QString CDialogJobPageRenameOptions::ReferenceHelp() {
    return tr("If you want to refer to the contents of old file name, you can use reference. "
              "Reference template uses <> to indicate and define the part needed to be referred. "
              "<#> indicates a digit string. <&> indicates a alpha string. <*> matches any "
              "characters for any longer. You can use <@referenceId> to refer the matched "
              "contents in name template. For example, for file name \"abc_x2z-001.jpg\"  and "
              "template \"<&>_<*>-<#>.jpg\", <@1> refer to \"abc\", <@2> refer to \"x2z\", and so "
              "on.") +
           QLatin1Char(' ') + tr("Click ? for the Template Help.");
}

// Each call adds a new child button to the page; hovering shows `text`, while a click opens the
// full help.
QToolButton* CDialogJobPageRenameOptions::HelpButton(const QString& text, const QString& name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(QStringLiteral("?"));
    button->setAutoRaise(true);
    // The tooltip's frame and margins take a few pixels beside the text.
    button->setToolTip(WrappedTip(text, kHelpWidth - 16));
    // A click opens the whole Template Help beside the wizard.
    connect(button, &QToolButton::clicked, this, [this] { ShowTemplateHelp(&Wizard()); });
    return button;
}

void CDialogJobPageRenameOptions::initializePage() {
    const CJob& job = Job();
    // While loading_ is true, the signals fired by the setters below neither store into the job
    // nor ask for previews part-way through the load.
    loading_ = true;
    renameFiles_->setChecked(job.HasFlag(RENAME_FILES));
    renameFolders_->setChecked(job.HasFlag(RENAME_FOLDERS));
    changeName_->setChecked(job.HasFlag(CHANGE_NAME));
    nameTemplate_->setEditText(QString::fromStdString(job.name_template));
    // A stored value outside the list is clamped: a numbering_mode of 5 shows as "Numbering
    // globally" (index 2), and Next then stores 2.
    numbering_->setCurrentIndex(std::clamp(job.numbering_mode, 0, 2));
    changeExtension_->setChecked(job.HasFlag(CHANGE_EXTENSION));
    extensionTemplate_->setEditText(QString::fromStdString(job.extension_template));
    reference_->setChecked(job.HasFlag(REFERENCE_NAME));
    referenceTemplate_->setEditText(QString::fromStdString(job.reference));
    skipUnmatched_->setChecked(job.HasFlag(SKIP_UNMATCHED));
    resolveConflicts_->setChecked(job.HasFlag(RESOLVE_CONFLICTS));
    order_->setCurrentIndex(
        std::clamp(static_cast<int>(job.rename_order), 0, kRenameOrderCount - 1));
    descending_->setChecked(job.HasFlag(RENAME_DESCENDING));
    loading_ = false;
    // Enabling and the preview run once, after every control holds the job's values.
    UpdateEnabling();
    RefreshPreview();
}

void CDialogJobPageRenameOptions::UpdateEnabling() {
    nameTemplate_->setEnabled(changeName_->isChecked());
    numbering_->setEnabled(changeName_->isChecked());
    extensionTemplate_->setEnabled(changeExtension_->isChecked());
    referenceTemplate_->setEnabled(reference_->isChecked());
    // Skip-unmatched depends on a reference template, so it follows the reference switch.
    skipUnmatched_->setEnabled(reference_->isChecked());
}

// Writes the controls into *job in a fixed order: the five switch flags first, then each enabled
// template, returning at the first template that does not parse. After such an early return, the
// later fields (resolve-conflicts, order and descending) are not written, so callers use the job
// only when kNone comes back.
CDialogJobPageRenameOptions::TemplateProblem CDialogJobPageRenameOptions::ReadInto(
    CJob* job) const {
    job->SetFlag(RENAME_FILES, renameFiles_->isChecked());
    job->SetFlag(RENAME_FOLDERS, renameFolders_->isChecked());
    job->SetFlag(CHANGE_NAME, changeName_->isChecked());
    job->SetFlag(CHANGE_EXTENSION, changeExtension_->isChecked());
    job->SetFlag(REFERENCE_NAME, reference_->isChecked());
    // A part that is switched off keeps its old template.
    if (changeName_->isChecked()) {
        const std::string text = nameTemplate_->currentText().toStdString();
        if (!CRenamingTemplate::IsValidTemplate(text, false)) return TemplateProblem::kName;
        job->name_template = text;
        // Numbering is read together with the name template, so with the name switch off the job
        // keeps its old numbering mode.
        job->numbering_mode = numbering_->currentIndex();
    }
    if (changeExtension_->isChecked()) {
        const std::string text = extensionTemplate_->currentText().toStdString();
        if (!CRenamingTemplate::IsValidTemplate(text, true)) return TemplateProblem::kExtension;
        job->extension_template = text;
    }
    if (reference_->isChecked()) {
        const std::string text = referenceTemplate_->currentText().toStdString();
        if (!CRenamingTemplate::IsValidReference(text)) return TemplateProblem::kReference;
        job->reference = text;
        // Skip-unmatched likewise keeps its old flag while the reference switch is off.
        job->SetFlag(SKIP_UNMATCHED, skipUnmatched_->isChecked());
    }
    job->SetFlag(RESOLVE_CONFLICTS, resolveConflicts_->isChecked());
    // The combo index is cast straight to RenameOrder.
    job->rename_order = static_cast<RenameOrder>(order_->currentIndex());
    job->SetFlag(RENAME_DESCENDING, descending_->isChecked());
    return TemplateProblem::kNone;
}

// Copies the page into the job only when every enabled template parses; otherwise the job is left
// as it was and the problem is returned. The copy-back lists every field that ReadInto may change,
// and flags carries all the bits it sets.
CDialogJobPageRenameOptions::TemplateProblem CDialogJobPageRenameOptions::Store() {
    CJob& job = Job();
    CJob scratch(job);
    const TemplateProblem problem = ReadInto(&scratch);
    if (problem != TemplateProblem::kNone) return problem;
    job.flags = scratch.flags;
    job.name_template = scratch.name_template;
    job.numbering_mode = scratch.numbering_mode;
    job.extension_template = scratch.extension_template;
    job.reference = scratch.reference;
    job.rename_order = scratch.rename_order;
    return problem;
}

bool CDialogJobPageRenameOptions::validatePage() {
    CJob scratch(Job());
    // The rename option check runs only when the templates parse. A refused check returns false
    // without storing, after Accepts has shown its message. With a bad template the check is
    // skipped, and Store below reports which template failed.
    if (ReadInto(&scratch) == TemplateProblem::kNone && !Accepts(scratch, kJobRenameOptions))
        return false;
    QString part;
    QComboBox* culprit = nullptr;
    // Store reads the controls again and writes them to the job on success. Each failure case
    // names the template for the message and picks the box to focus.
    switch (Store()) {
        case TemplateProblem::kNone:
            return true;
        case TemplateProblem::kName:
            //: Fills "Invalid format for %1 template".
            part = tr("name");
            culprit = nameTemplate_;
            break;
        case TemplateProblem::kExtension:
            //: Fills "Invalid format for %1 template".
            part = tr("extension");
            culprit = extensionTemplate_;
            break;
        case TemplateProblem::kReference:
            //: Fills "Invalid format for %1 template".
            part = tr("reference");
            culprit = referenceTemplate_;
            break;
    }
    Wizard().ShowMessage(
        tr("Invalid format for %1 template. Please check and enter again.").arg(part));
    // culprit is set in every failure case, and each template box was made editable, so lineEdit()
    // exists. Selecting the text lets the user type over it.
    culprit->setFocus();
    culprit->lineEdit()->selectAll();
    return false;
}

void CDialogJobPageRenameOptions::RefreshPreview() {
    // Returns while loading_ is set, so initializePage can fill every control before asking for a
    // single preview.
    if (loading_) return;
    // The preview works on a scratch copy, so it shows choices that are not stored without
    // changing the job.
    CJob scratch(Job());
    switch (ReadInto(&scratch)) {
        case TemplateProblem::kNone:
            // Only a fully parsed set of templates reaches the panel; each failure replaces the
            // preview with a sentence naming the template that failed.
            preview_->Request(scratch);
            return;
        case TemplateProblem::kName:
            // A new job starts without a name template: ask for one rather
            // than call the empty box wrong.
            preview_->ShowProblem(
                nameTemplate_->currentText().isEmpty()
                    ? tr("Enter a name template to see the new names.")
                    : tr("The name template does not parse, so there is no preview."));
            return;
        case TemplateProblem::kExtension:
            preview_->ShowProblem(
                tr("The extension template does not parse, so there is no preview."));
            return;
        case TemplateProblem::kReference:
            preview_->ShowProblem(
                tr("The reference template does not parse, so there is no preview."));
            return;
    }
}

}  // namespace app
}  // namespace kv
