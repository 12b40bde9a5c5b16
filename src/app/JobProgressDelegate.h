#pragma once
// CJobProgressDelegate paints the job list's Percent cell as a progress bar
// with the percentage text on it; every other cell is painted as usual.
// GUI thread only.

#include <QStyledItemDelegate>

namespace kv::app {

class CJobProgressDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    CJobProgressDelegate(int percentColumn, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), percentColumn_(percentColumn) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    int percentColumn_;
};

}  // namespace kv::app
