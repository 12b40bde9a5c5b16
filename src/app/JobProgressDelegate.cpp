#include "app/JobProgressDelegate.h"

#include <QApplication>
#include <QPainter>

#include "app/JobListModel.h"

namespace kv::app {

void CJobProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (index.column() != percentColumn_) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's selection background first, then the bar inside the cell.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // The bar is drawn with plain fills rather than the style's progress bar:
    // the list repaints its rows on every progress report, and a styled bar
    // per row costs the user interface thread far more.
    const int tenths = qBound(0, index.data(CJobListModel::kPercentTenthsRole).toInt(), 1000);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect frame = option.rect.adjusted(2, 2, -3, -3);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setPen(palette.color(QPalette::Mid));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRect(frame);
    const QRect inside = frame.adjusted(1, 1, 0, 0);
    QRect chunk = inside;
    chunk.setWidth(inside.width() * tenths / 1000);
    QColor fill = palette.color(QPalette::Highlight);
    if (option.state & QStyle::State_Selected) fill = fill.lighter(140);
    painter->fillRect(chunk, fill);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(inside, Qt::AlignCenter, text);
    // The part of the text over the filled chunk takes the highlighted colour.
    painter->setClipRect(chunk);
    painter->setPen(palette.color(QPalette::HighlightedText));
    painter->drawText(inside, Qt::AlignCenter, text);
    painter->restore();
}

}  // namespace kv::app
