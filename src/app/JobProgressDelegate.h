#pragma once
// CJobProgressDelegate paints the job list's cells: the Percent cell as a
// progress bar with the percentage on it (nothing while the job has not
// counted its work), every other cell as one line of text, vertically
// centred and elided, whatever its text holds. Every row is at least one
// text line (and an icon) high, whichever column its height is measured on.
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
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height no row goes below: one line of the font or the icon,
    // whichever is taller, with the style's margins.
    static int MinimumRowHeight(const QStyleOptionViewItem& option);
    // Of the palette's text colours (and black and white), the one that
    // reads best on background.
    static QColor ReadableTextColor(const QColor& background, const QPalette& palette);
    // The contrast ratio of two colours (1 to 21, by relative luminance).
    static double ContrastRatio(const QColor& a, const QColor& b);

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    int percentColumn_;
};

}  // namespace kv::app
