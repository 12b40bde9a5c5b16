#include "app/JobProgressDelegate.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/JobListModel.h"

namespace kv::app {

namespace {

double Luminance(const QColor& color) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

}  // namespace

double CJobProgressDelegate::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor CJobProgressDelegate::ReadableTextColor(const QColor& background, const QPalette& palette) {
    // The palette's own colours first, so the text keeps the theme's look
    // wherever it reads well; black or white otherwise.
    const QColor candidates[] = {palette.color(QPalette::Text),
                                 palette.color(QPalette::HighlightedText), QColor(Qt::black),
                                 QColor(Qt::white)};
    constexpr double kReadable = 4.5;
    QColor best = candidates[0];
    for (const QColor& color : candidates) {
        if (ContrastRatio(color, background) >= kReadable) return color;
        if (ContrastRatio(color, background) > ContrastRatio(best, background)) best = color;
    }
    return best;
}

int CJobProgressDelegate::MinimumRowHeight(const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameVMargin, &option, widget) + 1;
    const int icon = widget ? style->pixelMetric(QStyle::PM_SmallIconSize, &option, widget) : 16;
    return std::max(option.fontMetrics.height(), icon) + 2 * margin;
}

void CJobProgressDelegate::initStyleOption(QStyleOptionViewItem* option,
                                           const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // One line per cell: a line break in a path (or a name that holds one)
    // would otherwise lift the first line out of the row and clip it.
    option->features &= ~QStyleOptionViewItem::WrapText;
    if (option->text.contains(QLatin1Char('\n')) || option->text.contains(QChar::LineSeparator) ||
        option->text.contains(QChar::ParagraphSeparator) || option->text.contains('\r')) {
        for (QChar& c : option->text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        }
    }
    option->displayAlignment =
        (option->displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

QSize CJobProgressDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // An empty cell would ask for only its margins; the row's height must
    // not depend on which column it is measured on.
    QStyleOptionViewItem measured = option;
    if (measured.fontMetrics.height() <= 0) measured.fontMetrics = QFontMetrics(option.font);
    size.setHeight(std::max(size.height(), MinimumRowHeight(measured)));
    return size;
}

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

    // A job that has not counted its work has no bar and no text.
    const QVariant percent = index.data(CJobListModel::kPercentTenthsRole);
    if (!percent.isValid()) return;

    // The bar is drawn with plain fills rather than the style's progress bar:
    // the list repaints its rows on every progress report, and a styled bar
    // per row costs the user interface thread far more.
    const int tenths = qBound(0, percent.toInt(), 1000);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect frame = option.rect.adjusted(2, 2, -3, -3);
    const QPalette& palette = option.palette;
    // The bar keeps its own colours on a selected row; the text on each
    // part takes whichever colour reads on that part.
    const QColor empty = palette.color(QPalette::Active, QPalette::Base);
    const QColor fill = palette.color(QPalette::Active, QPalette::Highlight);
    painter->save();
    painter->setPen(palette.color(QPalette::Mid));
    painter->setBrush(empty);
    painter->drawRect(frame);
    const QRect inside = frame.adjusted(1, 1, 0, 0);
    QRect chunk = inside;
    chunk.setWidth(inside.width() * tenths / 1000);
    painter->fillRect(chunk, fill);
    painter->setPen(ReadableTextColor(empty, palette));
    painter->drawText(inside, Qt::AlignCenter, text);
    // The part of the text over the filled chunk.
    painter->setClipRect(chunk);
    painter->setPen(ReadableTextColor(fill, palette));
    painter->drawText(inside, Qt::AlignCenter, text);
    painter->restore();
}

}  // namespace kv::app
