/*
 * Shows the conflicts a job's decisions file still holds as waiting, lets the user answer them,
 * and writes the answers back on OK. The constructor loads the file once and gives the table model
 * a copy of only the waiting entries. The answer buttons call Answer, which marks rows in the
 * model and enables OK once any row is answered. accept loads the file again and applies the
 * answered rows to that fresh copy before saving. When that load or the save fails, the dialog
 * stays open and shows a warning.
 */
#include "app/dialogs/ConflictDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <set>

#include "app/dialogs/ConflictTableModel.h"
#include "jobs/ConflictDecisions.h"

namespace kv {
namespace app {

CConflictDialog::CConflictDialog(IFileSystem& fs, std::string decisionsPath, QWidget* parent)
    : QDialog(parent), fs_(fs), path_(std::move(decisionsPath)) {
    setWindowTitle(tr("Resolve Conflicts"));
    setObjectName("conflictDialog");

    CConflictDecisions decisions(fs_, path_);
    const Status s = decisions.Load();
    // When the load fails, the summary shows the error text instead of the count, and Loaded
    // reports false.
    loaded_ = s.ok();
    std::vector<ConflictEntry> waiting;
    for (const ConflictEntry& e : decisions.Entries()) {
        if (e.Waiting()) waiting.push_back(e);
    }
    model_ = new CConflictTableModel(std::move(waiting), this);

    summary_ = new QLabel(this);
    summary_->setObjectName("conflictSummary");
    summary_->setWordWrap(true);
    if (loaded_) {
        // %n takes the row count, so the translation can pick the right plural form.
        summary_->setText(
            tr("Each file below was not written because a file of its name exists "
               "there (%n in all). Choose what to do with each:",
               nullptr, model_->rowCount()));
    } else {
        summary_->setText(tr("The waiting decisions could not be read: %1")
                              .arg(QString::fromStdString(s.Message())));
    }

    table_ = new QTableView(this);
    table_->setObjectName("conflictTable");
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    table_->resizeColumnsToContents();
    // The first row starts selected, so an answer button works at once without a click in the
    // table.
    if (model_->rowCount() > 0) table_->selectRow(0);

    auto* buttons = new QHBoxLayout();
    auto addAnswer = [&](const QString& text, const char* name, ConflictPolicy answer) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        // With auto-default off, Enter does not press a focused answer button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, answer] { Answer(answer); });
        buttons->addWidget(button);
    };
    addAnswer(tr("&Overwrite"), "answerOverwrite", ConflictPolicy::kOverwrite);
    addAnswer(tr("&Skip"), "answerSkip", ConflictPolicy::kSkip);
    addAnswer(tr("&Keep both"), "answerKeepBoth", ConflictPolicy::kKeepBoth);
    addAnswer(tr("&Newer"), "answerNewer", ConflictPolicy::kNewer);
    buttons->addSpacing(12);
    applyToAll_ = new QCheckBox(tr("&Apply to all"), this);
    applyToAll_->setObjectName("applyToAll");
    buttons->addWidget(applyToAll_);
    buttons->addStretch(1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = box->button(QDialogButtonBox::Ok);
    // OK starts disabled, because there is nothing to store until Answer marks at least one row.
    okButton_->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    layout->addWidget(box);
    resize(980, 360);
}

void CConflictDialog::Answer(ConflictPolicy answer) {
    // A std::set drops duplicate rows and keeps them in ascending order, which the step to the
    // next row relies on.
    std::set<int> rows;
    if (applyToAll_->isChecked()) {
        for (int row = 0; row < model_->rowCount(); ++row) rows.insert(row);
    } else {
        for (const QModelIndex& index : table_->selectionModel()->selectedRows())
            rows.insert(index.row());
    }
    // SetAnswer ignores rows out of range and policies that are not answers, so such a call
    // changes nothing.
    for (int row : rows) model_->SetAnswer(row, answer);
    okButton_->setEnabled(model_->AnsweredCount() > 0);
    // The next waiting row comes up for its answer.
    if (!applyToAll_->isChecked() && !rows.empty()) {
        // The row after the highest answered one is selected. For example, answering rows 2 and 4
        // of 6 selects row 5. After the last row the selection stays where it is.
        const int next = *rows.rbegin() + 1;
        if (next < model_->rowCount()) table_->selectRow(next);
    }
}

void CConflictDialog::accept() {
    // The file is read again: only what still waits there takes an answer.
    CConflictDecisions decisions(fs_, path_);
    Status s = decisions.Load();
    if (s.ok()) {
        for (const ConflictEntry& e : model_->Entries()) {
            // Only rows that now have an answer are passed on. Entries of the file that are still
            // waiting in the model keep their state.
            if (!e.Waiting()) decisions.Answer(e.target, e.answer);
        }
        // The file is saved only when the reload worked. A reload error falls through to the same
        // warning as a failed save.
        s = decisions.Save();
    }
    if (!s.ok()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("The answers could not be stored: %1")
                                 .arg(QString::fromStdString(ErrorText(s, path_))));
        // Returning without QDialog::accept keeps the dialog and its answers open, so the user can
        // press OK again or cancel.
        return;
    }
    // The count is taken after the answers are applied, so WaitingAfter tells the caller what is
    // left.
    waitingAfter_ = decisions.WaitingCount();
    QDialog::accept();
}

}  // namespace app
}  // namespace kv
