#pragma once
// CFolderView is the first pane of the main window: the folders (and, when
// "Show Files" is on, the files) below the user's home folder, from which
// the job commands take their sources. This plain view keeps one selected
// item; its path is the selection the commands work on. The check-box
// switch is remembered and handed on, so that a tree with check boxes can
// take this view's place behind the same interface.
//
// GUI thread only.

#include <QWidget>
#include <string>
#include <vector>

class QFileSystemModel;
class QTreeView;

namespace kv::app {

class CFolderView final : public QWidget {
    Q_OBJECT
  public:
    explicit CFolderView(const QString& rootFolder, QWidget* parent = nullptr);
    ~CFolderView() override;

    void SetShowCheckbox(bool on);
    void SetShowFiles(bool on);
    bool ShowCheckbox() const { return showCheckbox_; }
    bool ShowFiles() const { return showFiles_; }

    // The chosen paths: the selected item's path, none when nothing is
    // selected.
    std::vector<std::string> Selection() const;
    int SelectionCount() const { return static_cast<int>(Selection().size()); }
    // True when exactly one folder is selected (the target of a paste).
    bool FolderSelected() const;
    // Unchecks every item (nothing to do without check boxes).
    void ClearSelection();
    // Reads the folders again from the disk.
    void Refresh();
    // Shows path in the tree: an existing file is located through its
    // folder without being selected; any other path is selected.
    void Locate(const QString& path);
    // Selects path (tests and start-up).
    bool Select(const QString& path);

    QTreeView* Tree() const { return tree_; }

  signals:
    void selectionChanged();

  private:
    void ApplyFilter();

    QFileSystemModel* model_;
    QTreeView* tree_;
    QString root_;
    bool showCheckbox_ = true;
    bool showFiles_ = false;
};

}  // namespace kv::app
