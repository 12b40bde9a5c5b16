/*
 * Shows the job's source paths read-only, an optional search filter whose combo box offers past
 * filters from the settings store, and, for Delete jobs, the Trash box. initializePage fills the
 * widgets from the job, and UpdateEnabling ties the filter box to its check box. validatePage
 * checks a copy of the job, commits the filter and flags, and then writes the filter to the front
 * of the history. Without a settings store the history stays empty and nothing is written.
 */
#include "app/dialogs/DialogJobPageSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "jobs/Job.h"
#include "jobs/JobOptionCheck.h"
#include "platform/SettingsStore.h"

namespace kv {
namespace app {

namespace {
constexpr std::string_view kFilterSetting = "Filter";
}

CDialogJobPageSource::CDialogJobPageSource(CDialogJob& wizard)
    : CDialogJobPage(wizard, tr("Source")) {
    auto* sourcesLabel = new QLabel(tr("Source paths"), this);
    sources_ = new QPlainTextEdit(this);
    sources_->setObjectName("sources");
    sources_->setReadOnly(true);
    sources_->setLineWrapMode(QPlainTextEdit::NoWrap);
    sourcesLabel->setBuddy(sources_);

    useFilter_ = new QCheckBox(tr("&Include only specific folders or files"), this);
    useFilter_->setObjectName("useFilter");
    auto* filterLabel = new QLabel(tr("&Search filter:"), this);
    filter_ = new QComboBox(this);
    filter_->setObjectName("filter");
    filter_->setEditable(true);
    filter_->setInsertPolicy(QComboBox::NoInsert);
    filter_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    filterLabel->setBuddy(filter_);

    Body()->addWidget(sourcesLabel);
    Body()->addWidget(sources_, 1);
    Body()->addWidget(useFilter_);
    auto* filterRow = new QHBoxLayout();
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_, 1);
    Body()->addLayout(filterRow);

    // Without this the filter box would keep the enabled state set in initializePage after the
    // check box is toggled.
    connect(useFilter_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });

    // The Trash: a Delete job moves into it unless the user turns it off.
    useTrash_ = new QCheckBox(tr("Move to the &Trash (files can be restored from it)"), this);
    useTrash_->setObjectName("useTrash");
    // Visibility is decided once, from the operation the job has when the page is built.
    useTrash_->setVisible(wizard.Job().operation == JobOperation::DELETE);
    Body()->addWidget(useTrash_);
}

// Returns an empty list when there is no settings store or nothing is stored under the key. Empty
// lines are dropped, so a stray line feed adds no blank entry.
QStringList CDialogJobPageSource::ReadHistory() {
    ISettingsStore* settings = Wizard().Services().settings;
    if (settings == nullptr) return {};
    const std::optional<std::string> text = settings->ReadString(kFilterSetting);
    if (!text) return {};
    return QString::fromStdString(*text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The new filter always comes first. Example: history [a, b, c] with filter b gives [b, a, c]. The
// comparison is exact and case-sensitive, and other duplicates already in the history are kept.
QStringList CDialogJobPageSource::UpdatedHistory(const QStringList& history,
                                                 const QString& filter) {
    QStringList updated{filter};
    for (const QString& entry : history) {
        // Checked before each push, and the filter already counts, so at most kHistoryLimit - 1
        // older entries are kept.
        if (updated.size() == kHistoryLimit) break;
        if (entry != filter) updated.push_back(entry);
    }
    return updated;
}

void CDialogJobPageSource::initializePage() {
    const CJob& job = Job();
    QStringList paths;
    for (const std::string& source : job.sources) paths.push_back(QString::fromStdString(source));
    sources_->setPlainText(paths.join(QLatin1Char('\n')));

    // Clearing first keeps the list from growing each time the page is shown again.
    filter_->clear();
    filter_->addItems(ReadHistory());
    // Set after addItems, because adding items to the editable box puts the first history entry in
    // its edit field.
    filter_->setEditText(QString::fromStdString(job.filter));
    useFilter_->setChecked(job.HasFilter());
    useTrash_->setChecked(job.HasFlag(USE_TRASH));
    UpdateEnabling();
}

void CDialogJobPageSource::UpdateEnabling() {
    filter_->setEnabled(useFilter_->isChecked());
}

bool CDialogJobPageSource::validatePage() {
    const QString text = filter_->currentText();
    // An empty filter would include everything: the box says otherwise.
    if (useFilter_->isChecked() && text.isEmpty()) return false;
    CJob scratch(Job());
    // An unchecked box stores an empty filter, whatever text is in the combo box.
    scratch.filter = useFilter_->isChecked() ? text.toStdString() : std::string();
    // Only Delete jobs get USE_TRASH set here, since the box is hidden for other operations, and
    // their flag stays as it was.
    if (scratch.operation == JobOperation::DELETE)
        scratch.SetFlag(USE_TRASH, useTrash_->isChecked());
    if (!Accepts(scratch, kJobSourceOptions)) return false;
    CJob& job = Job();
    job.filter = scratch.filter;
    job.flags = scratch.flags;
    // The history is updated only after the job has accepted the filter. It stores the combo box
    // text.
    if (job.HasFilter()) {
        if (ISettingsStore* settings = Wizard().Services().settings) {
            const QStringList history = UpdatedHistory(ReadHistory(), text);
            settings->WriteString(kFilterSetting, history.join(QLatin1Char('\n')).toStdString());
        }
    }
    return true;
}

}  // namespace app
}  // namespace kv
