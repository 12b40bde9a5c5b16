/*
 * Shows the folders under a root path in a single-column QTreeView over a read-only
 * QFileSystemModel, with one selected row at a time. ApplyFilter sets from showFiles_ which
 * entries the model lists. Select, Locate and Refresh move the tree's current row and selection.
 * Every change of current row or selection is passed on as selectionChanged, while the check-box
 * flag is only stored and reported.
 */
#include "app/FolderView.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

namespace kv::app {

CFolderView::CFolderView(const QString& rootFolder, QWidget* parent)
    : QWidget(parent),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      root_(rootFolder) {
    // The room above the tree is kept for the address bar and the backup
    // drive box.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tree_);

    // The filter is applied before setRootPath starts the model loading the root.
    model_->setReadOnly(true);
    ApplyFilter();
    model_->setRootPath(root_);
    tree_->setModel(model_);
    // setRootPath only tells the model what to load and watch; without the root index the view
    // would show the file system from its top.
    tree_->setRootIndex(model_->index(root_));
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setHeaderHidden(true);
    // Column 0 holds the names, and every other column of the model is hidden.
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    tree_->setUniformRowHeights(true);
    tree_->setAnimated(false);
    // Both signals are passed on because the current row and the selection can change separately,
    // so one click may emit selectionChanged twice.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { emit selectionChanged(); });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionChanged(); });
}

CFolderView::~CFolderView() = default;

void CFolderView::ApplyFilter() {
    // Folders, hidden ones included, are always listed. Files, and system entries such as FIFOs,
    // sockets and device files, are listed only when showFiles_ is on.
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden;
    if (showFiles_) filters |= QDir::Files | QDir::System;
    model_->setFilter(filters);
}

void CFolderView::SetShowCheckbox(bool on) {
    showCheckbox_ = on;
}

void CFolderView::SetShowFiles(bool on) {
    // An unchanged value returns without a signal. After a change the signal is emitted, because
    // files joining or leaving the listing can change what is selected.
    if (showFiles_ == on) return;
    showFiles_ = on;
    ApplyFilter();
    emit selectionChanged();
}

std::vector<std::string> CFolderView::Selection() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    std::vector<std::string> paths;
    // selectedRows gives one column-0 index per selected row; with single selection that is at
    // most one path, converted to UTF-8.
    for (const QModelIndex& index : rows) paths.push_back(model_->filePath(index).toStdString());
    return paths;
}

bool CFolderView::FolderSelected() const {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    // False for a selected file and for no selection; only a single selected folder counts.
    return rows.size() == 1 && model_->isDir(rows.first());
}

void CFolderView::ClearSelection() {}

void CFolderView::Refresh() {
    // The current path is read as text before the model is reset, so it can be found again
    // afterwards.
    const QString current = model_->filePath(tree_->currentIndex());
    // Clearing the root path and then setting it again is how the folders are read anew.
    model_->setRootPath(QString());
    model_->setRootPath(root_);
    tree_->setRootIndex(model_->index(root_));
    if (!current.isEmpty()) Select(current);
}

bool CFolderView::Select(const QString& path) {
    // An invalid index, for a path the model cannot map, leaves the tree as it was and returns
    // false.
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) return false;
    tree_->setCurrentIndex(index);
    tree_->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree_->scrollTo(index);
    return true;
}

void CFolderView::Locate(const QString& path) {
    const QFileInfo info(path);
    // For an existing file only its folder is expanded and scrolled to, so the file shows without
    // becoming the selection. Folders and paths that do not exist go to Select, whose false result
    // is ignored here.
    if (info.exists() && !info.isDir()) {
        const QModelIndex folder = model_->index(info.absolutePath());
        if (folder.isValid()) {
            tree_->expand(folder);
            tree_->scrollTo(folder);
        }
        return;
    }
    Select(path);
}

}  // namespace kv::app
