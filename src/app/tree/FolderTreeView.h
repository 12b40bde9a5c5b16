#pragma once
// CFolderTreeView is the tree widget of the folder pane, in the style of a
// file manager's folder panel: one column, no header, F2 edits a name, F5
// asks for a refresh. It takes file lists dropped from other programs (or
// dragged inside the tree): the folder under the cursor is highlighted and
// selected, it opens after 500 ms of hovering, and the effect is copy with
// Ctrl, move with Shift, copy without a key. A drop reports the files and
// the folder; the drop itself is always answered as a copy, so that the
// program the files came from never deletes them: a move is done by the job
// that the drop creates. Ctrl+C and Ctrl+X reach the tree only while the
// window's Copy and Cut are disabled; they are reported rather than copying
// the item's name as text, so the pane can say why nothing was copied.
// User interface thread only.

#include <QTreeView>
#include <string>
#include <vector>

namespace kv {
class IFileSystem;
}

namespace kv::app {

class CFolderTreeModel;
struct FileList;

class CFolderTreeView final : public QTreeView {
    Q_OBJECT

  public:
    CFolderTreeView(CFolderTreeModel* model, IFileSystem& fs, QWidget* parent = nullptr);

  signals:
    void refreshRequested();
    // Ctrl+X (cut) or Ctrl+C was pressed in the tree.
    void clipboardKeyPressed(bool cut);
    // A file list was dropped onto the folder `target` with the effect.
    void fileListDropped(const kv::app::FileList& list, const std::string& target, int effect);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    CFolderTreeModel* model_;
    IFileSystem& fs_;
};

}  // namespace kv::app
