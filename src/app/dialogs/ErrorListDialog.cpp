/*
 * Builds a two-column, read-only table from its own copy of a job's error entries, escaping each
 * path and reason for display, and copies rows to the clipboard as escaped, tab-separated lines.
 * Rows are appended in the order of entries_, so a selected row number is also an index into
 * entries_, which SelectedText relies on. The Copy button and Ctrl+C in the table, which
 * eventFilter catches, both end in CopySelection.
 */
#include "app/dialogs/ErrorListDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "jobs/ErrorLogEscape.h"

namespace kv {
namespace app {

namespace {

// A path or reason for a cell: control characters would break the row.
QString CellText(const std::string& text) {
    // A line feed or tab in a name is written as an escape such as "\n", so it cannot split the
    // cell.
    std::string shown;
    AppendErrorLogEscaped(text, &shown);
    return QString::fromStdString(shown);
}

}  // namespace

CErrorListDialog::CErrorListDialog(const QString& jobName,
                                   const std::vector<JobErrorEntry>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries) {
    setWindowTitle(tr("Errors of %1").arg(jobName));
    model_ = new QStandardItemModel(0, 2, this);
    model_->setHorizontalHeaderLabels({tr("Path"), tr("Reason")});
    for (const JobErrorEntry& entry : entries_) {
        auto* path = new QStandardItem(CellText(entry.path));
        auto* reason = new QStandardItem(CellText(entry.message));
        // The tooltip holds the same escaped text without eliding.
        path->setToolTip(path->text());
        reason->setToolTip(reason->text());
        path->setEditable(false);
        reason->setEditable(false);
        model_->appendRow({path, reason});
    }

    table_ = new QTableView(this);
    table_->setObjectName("errorTable");
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    // Long paths lose their middle, never the file's name (the whole text
    // is in the tooltip and in what Copy gives).
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 360);

    auto* summary = new QLabel(
        entries_.empty() ? tr("The job's latest run reported no errors.")
                         : tr("Entries from the job's latest run: %1").arg(entries_.size()),
        this);
    summary->setObjectName("errorSummary");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName("copyButton");
    // With no entries there is nothing to copy, so the button starts disabled.
    copy->setEnabled(!entries_.empty());
    connect(copy, &QPushButton::clicked, this, &CErrorListDialog::CopySelection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Ctrl+C in the table copies the selected rows (the view's own would
    // copy one cell).
    table_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
    resize(760, 400);
}

bool CErrorListDialog::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride arrives before the key press. Accepting it keeps Ctrl+C from firing as a
    // shortcut, so it comes back as a key press.
    if (watched == table_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress) CopySelection();
        event->accept();
        // The override is accepted but passed on (false) so that the key press follows. The key
        // press itself is consumed (true), so the view's own one-cell copy never runs.
        return event->type() == QEvent::KeyPress;
    }
    return QDialog::eventFilter(watched, event);
}

QString CErrorListDialog::CopyText(const std::vector<JobErrorEntry>& entries) {
    std::string text;
    for (const JobErrorEntry& entry : entries) {
        AppendErrorLogEscaped(entry.path, &text);
        // Each entry becomes "path<TAB>reason" followed by a line feed, so two entries give two
        // lines.
        text.push_back('\t');
        AppendErrorLogEscaped(entry.message, &text);
        text.push_back('\n');
    }
    return QString::fromStdString(text);
}

QString CErrorListDialog::SelectedText() const {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows lists rows in the order they were picked; sorting puts the copied lines in
    // table order.
    std::sort(rows.begin(), rows.end());
    // With no selection, every entry is copied.
    if (rows.empty()) return CopyText(entries_);
    std::vector<JobErrorEntry> chosen;
    for (int row : rows) {
        // Rows outside entries_ are skipped.
        if (row >= 0 && row < static_cast<int>(entries_.size())) chosen.push_back(entries_[row]);
    }
    return CopyText(chosen);
}

void CErrorListDialog::CopySelection() {
    QApplication::clipboard()->setText(SelectedText());
}

}  // namespace app
}  // namespace kv
