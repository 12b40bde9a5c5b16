/*
 * Filters drag and drop, clipboard keys and F5 in the folder tree and turns them into signals. The
 * constructor sets up single selection, in-place renaming and drops. Each drag event checks that
 * the data offers a file list, and the move and drop events also check that a folder lies under
 * the cursor. A drop reads the list, tags it with the chosen effect and emits it with the target
 * folder's path.
 */
#include "app/tree/FolderTreeView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "app/tree/FileClipboard.h"
#include "app/tree/FolderTreeModel.h"

namespace kv::app {

CFolderTreeView::CFolderTreeView(CFolderTreeModel* model, IFileSystem& fs, QWidget* parent)
    : QTreeView(parent), model_(model), fs_(fs) {
    setModel(model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key starts renaming, because a double-click expands the folder instead.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setAutoExpandDelay(500);
    setExpandsOnDoubleClick(true);
    setAnimated(false);
}

void CFolderTreeView::keyPressEvent(QKeyEvent* event) {
    // Only a bare F5 is taken; with any modifier it goes to the base class.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        emit refreshRequested();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // One signal serves both keys, and its flag is true only for Cut; accepting the event
        // keeps the base class from handling the key.
        emit clipboardKeyPressed(event->matches(QKeySequence::Cut));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CFolderTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Ignoring the enter event means this drag sends no move or drop events to the tree.
    if (!event->mimeData() || !OffersFileList(*event->mimeData())) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
    // Whatever is under the cursor on entry: the hover timer that opens a
    // folder only runs in the dragging state.
    setState(DraggingState);
    event->accept();
}

void CFolderTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // The base class runs the hover timer that opens a folder and scrolls
    // near the edges; whether the drop is taken is decided here.
    QTreeView::dragMoveEvent(event);
    QModelIndex target = indexAt(event->position().toPoint());
    if (!event->mimeData() || !OffersFileList(*event->mimeData()) ||
        !model_->IsFolderItem(target)) {
        event->ignore();
        return;
    }
    // Making the hovered folder current highlights the folder the drop would go into.
    if (currentIndex() != target) setCurrentIndex(target);
    int effect = ChooseDropEffect(event->modifiers(), event->possibleActions());
    if (effect == kDropNone) {
        event->ignore();
        return;
    }
    // Only kDropMove becomes a move, and every other effect becomes a copy.
    event->setDropAction(effect == kDropMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept(visualRect(target));
}

void CFolderTreeView::dropEvent(QDropEvent* event) {
    // The drag state and auto scroll are reset before any check, so they also end when the drop is
    // refused.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    QModelIndex target = indexAt(event->position().toPoint());
    if (!event->mimeData() || !OffersFileList(*event->mimeData()) ||
        !model_->IsFolderItem(target)) {
        event->ignore();
        return;
    }
    int effect = ChooseDropEffect(event->modifiers(), event->possibleActions());
    if (effect == kDropNone) {
        event->ignore();
        return;
    }
    FileList list = ReadFileList(*event->mimeData(), fs_);
    list.effect = effect;
    // The drop is answered as a copy even for a move, and the real effect travels in the list and
    // the signal.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit fileListDropped(list, model_->PathOf(target), effect);
}

}  // namespace kv::app
