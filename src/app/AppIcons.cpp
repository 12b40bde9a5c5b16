/*
 * Paints the program's icons with QPainter vector shapes on a 32-unit grid. Render creates a
 * transparent pixmap, scales the painter by size/32 and has DrawIcon choose either an extra icon
 * or an operation drawing. The drawings are built from shape helpers such as Page, Folder, Arrow,
 * Padlock, Tag and Archive. The global g_strokeScale is shared state: Render sets it before each
 * drawing and resets it afterwards, and Outline reads it. Get collects the 16, 24, 32 and 48 pixel
 * renders into one QIcon.
 */
#include "app/AppIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "jobs/JobTypes.h"

namespace kv::app {

namespace {

// Every icon is drawn on a 32 x 32 grid and scaled.
constexpr qreal kGrid = 32.0;

// Palette shared by every icon; kInk is also the colour of every Outline pen.
const QColor kInk(0x30, 0x36, 0x40);
const QColor kPaper(0xfb, 0xfc, 0xfe);
const QColor kBlue(0x2f, 0x74, 0xd0);
const QColor kOrange(0xe8, 0x8a, 0x1a);
const QColor kRed(0xd6, 0x33, 0x33);
const QColor kGreen(0x2e, 0x9e, 0x4a);
const QColor kFolder(0xf2, 0xc1, 0x4e);
const QColor kGold(0xd9, 0xa4, 0x1e);
const QColor kBrown(0xa8, 0x6b, 0x32);
const QColor kPurple(0x7a, 0x4c, 0xc2);

// Outlines grow a little at 16 pixels, where a thin line would fade.
qreal g_strokeScale = 1.0;

// Only pens made here follow g_strokeScale; the fixed pens in Arrow and Padlock do not. At 16 px
// the default 1.6 units becomes 2.24 units, which at 0.5 px per unit is about 1.1 pixels.
QPen Outline(qreal width = 1.6) {
    return QPen(kInk, width * g_strokeScale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A page with a folded corner.
void Page(QPainter& p, QRectF r, QColor fill = kPaper) {
    // The fold is 30 percent of the width. For a 16-wide page it is 4.8 units: the top edge stops
    // 4.8 short of the right side, and a diagonal runs down to 4.8 below the top. The two extra
    // lines draw the flap's inner edges.
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Outline());
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The tab sits 3 units below the top over the left 38 percent of the width and slopes down to the
// body's top edge, 6 units below the top, at 48 percent. These vertical offsets are fixed grid
// units and do not scale with the height.
void Folder(QPainter& p, QRectF r, QColor fill = kFolder) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 3);
    path.lineTo(r.left() + r.width() * 0.38, r.top() + 3);
    path.lineTo(r.left() + r.width() * 0.48, r.top() + 6);
    path.lineTo(r.right(), r.top() + 6);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Outline());
    p.setBrush(fill);
    p.drawPath(path);
}

// An arrow from a to b with a filled head.
void Arrow(QPainter& p, QPointF a, QPointF b, QColor color, qreal width = 3.2) {
    // The shaft ends 6.5 units short of b, so its round cap stays inside the head. The head is a
    // filled triangle from b to two points 6.5 units back, turned 35 degrees to each side of the
    // line pointing back toward a.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QLineF line(a, b);
    QLineF back = QLineF(b, a);
    back.setLength(6.5);
    p.drawLine(QLineF(a, back.p2()));
    QLineF left = back;
    left.setAngle(back.angle() + 35);
    QLineF right = back;
    right.setAngle(back.angle() - 35);
    QPolygonF head({b, left.p2(), right.p2()});
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPolygon(head);
    (void)line;
}

// The shackle is 62 percent of the body's width. drawArc takes sixteenths of a degree, so 0 to
// 180*16 draws its upper half. When open, the shackle shifts right by 0.55w and up by 0.25w, its
// left leg stops 0.25w above the body, and its right leg is only 2 units long. The body and the
// keyhole stroke are painted over the legs.
void Padlock(QPainter& p, QRectF body, bool open, QColor color) {
    p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const qreal w = body.width() * 0.62;
    QRectF shackle(body.center().x() - w / 2, body.top() - w * 0.8, w, w * 1.4);
    if (open) shackle.translate(w * 0.55, -w * 0.25);
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()),
               QPointF(shackle.left(), body.top() + (open ? -w * 0.25 : 0)));
    if (!open)
        p.drawLine(QPointF(shackle.right(), shackle.center().y()),
                   QPointF(shackle.right(), body.top()));
    else
        p.drawLine(QPointF(shackle.right(), shackle.center().y()),
                   QPointF(shackle.right(), shackle.center().y() + 2));
    p.setPen(Outline(1.4));
    p.setBrush(color);
    p.drawRoundedRect(body, 2, 2);
    p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(body.center().x(), body.center().y() - 1.5),
               QPointF(body.center().x(), body.center().y() + 2));
}

// A name tag with a hole, for the name jobs.
void Tag(QPainter& p, QRectF r) {
    // A five-sided label whose left end comes to a point at mid-height. The hole is drawn 6 units
    // from that point, and two blue strokes stand for text.
    QPainterPath path;
    path.moveTo(r.left() + 6, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left() + 6, r.bottom());
    path.lineTo(r.left(), r.center().y());
    path.closeSubpath();
    p.setPen(Outline());
    p.setBrush(QColor(0xe6, 0xee, 0xfb));
    p.drawPath(path);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(r.left() + 6, r.center().y()), 1.8, 1.8);
    p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + 11, r.center().y() - 3),
               QPointF(r.right() - 4, r.center().y() - 3));
    p.drawLine(QPointF(r.left() + 11, r.center().y() + 2),
               QPointF(r.right() - 8, r.center().y() + 2));
}

// A rounded box with a darker lid band 5 units high. The zipper starts 7 units below the top, and
// each 3.2-unit step draws one tooth to the left and one to the right, offset by 1.6, until 3
// units above the bottom.
void Archive(QPainter& p, QRectF r) {
    p.setPen(Outline());
    p.setBrush(kBrown.lighter(135));
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(kBrown);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 5));
    // The zipper down the middle.
    p.setPen(QPen(kInk, 1.6));
    const qreal x = r.center().x();
    for (qreal y = r.top() + 7; y < r.bottom() - 3; y += 3.2) {
        p.drawLine(QPointF(x - 2, y), QPointF(x, y));
        p.drawLine(QPointF(x, y + 1.6), QPointF(x + 2, y + 1.6));
    }
}

// All coordinates are grid units. Later shapes paint over earlier ones, so the tinted second page
// of COPY and the padlocks cover part of the page or tag drawn before them.
void DrawOperationIcon(QPainter& p, JobOperation operation) {
    switch (operation) {
        case JobOperation::COPY:
            Page(p, QRectF(4, 3, 16, 20));
            Page(p, QRectF(11, 9, 17, 21), QColor(0xe6, 0xee, 0xfb));
            break;
        case JobOperation::MOVE:
            Page(p, QRectF(3, 4, 16, 22));
            Arrow(p, QPointF(12, 20), QPointF(30, 20), kOrange);
            break;
        case JobOperation::DELETE:
            Page(p, QRectF(4, 3, 18, 24));
            p.setPen(QPen(kRed, 4.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(15, 15), QPointF(28, 28));
            p.drawLine(QPointF(28, 15), QPointF(15, 28));
            break;
        case JobOperation::CLEAN:
            Folder(p, QRectF(2, 5, 24, 20), QColor(0xf7, 0xe2, 0xa8));
            p.setPen(QPen(kRed, 3.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(17, 25), QPointF(29, 25));
            break;
        case JobOperation::SHRINK:
            Folder(p, QRectF(2, 4, 28, 24));
            Arrow(p, QPointF(6, 17), QPointF(14, 17), kBlue, 2.6);
            Arrow(p, QPointF(26, 17), QPointF(18, 17), kBlue, 2.6);
            break;
        case JobOperation::RENAME: {
            p.setPen(Outline());
            p.setBrush(kPaper);
            p.drawRoundedRect(QRectF(2, 9, 28, 14), 2, 2);
            p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 16), QPointF(15, 16));
            p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(21, 6), QPointF(21, 26));
            p.drawLine(QPointF(18, 6), QPointF(24, 6));
            p.drawLine(QPointF(18, 26), QPointF(24, 26));
            break;
        }
        case JobOperation::ENCRYPT:
            Page(p, QRectF(3, 2, 17, 22));
            Padlock(p, QRectF(14, 17, 15, 12), false, kGold);
            break;
        case JobOperation::DECRYPT:
            Page(p, QRectF(3, 2, 17, 22));
            Padlock(p, QRectF(12, 17, 15, 12), true, QColor(0x9c, 0xd3, 0x8e));
            break;
        case JobOperation::COMPRESS:
            Archive(p, QRectF(8, 3, 16, 26));
            break;
        case JobOperation::DECOMPRESS:
            Archive(p, QRectF(2, 5, 14, 24));
            Arrow(p, QPointF(14, 17), QPointF(30, 17), kGreen, 3.0);
            break;
        case JobOperation::ENCRYPTNAME:
            Tag(p, QRectF(1, 4, 24, 14));
            Padlock(p, QRectF(15, 19, 14, 11), false, kGold);
            break;
        case JobOperation::DECRYPTNAME:
            Tag(p, QRectF(1, 4, 24, 14));
            Padlock(p, QRectF(13, 19, 14, 11), true, QColor(0x9c, 0xd3, 0x8e));
            break;
    }
}

// Icon numbers below the extras are operation numbers; unknown numbers draw
// the COPY icon.
void DrawIcon(QPainter& p, int which) {
    // Extra numbers start at 100. Any other number outside 0..kJobOperationCount-1, such as -1,
    // falls through to the COPY drawing.
    switch (which) {
        case CAppIcons::kPaste:
            p.setPen(Outline());
            p.setBrush(kBrown.lighter(150));
            p.drawRoundedRect(QRectF(4, 5, 20, 25), 2, 2);
            p.setBrush(kInk.lighter(180));
            p.drawRoundedRect(QRectF(9, 2, 10, 6), 1.5, 1.5);
            Page(p, QRectF(13, 12, 16, 18));
            break;
        case CAppIcons::kStart: {
            p.setPen(QPen(kGreen.darker(140), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(kGreen);
            p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(27, 16), QPointF(8, 28)}));
            break;
        }
        case CAppIcons::kPause:
            p.setPen(QPen(kBlue.darker(140), 1.4));
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(7, 5, 7, 22), 1.5, 1.5);
            p.drawRoundedRect(QRectF(18, 5, 7, 22), 1.5, 1.5);
            break;
        case CAppIcons::kApplication: {
            // A kestrel's wing over a folder: the program's mark.
            Folder(p, QRectF(2, 8, 28, 21), kFolder);
            QPainterPath wing;
            wing.moveTo(6, 20);
            wing.cubicTo(12, 6, 22, 3, 30, 4);
            wing.cubicTo(24, 9, 20, 14, 16, 22);
            wing.closeSubpath();
            p.setPen(Outline(1.4));
            p.setBrush(kPurple);
            p.drawPath(wing);
            break;
        }
        default:
            DrawOperationIcon(p, which >= 0 && which < kJobOperationCount
                                     ? static_cast<JobOperation>(which)
                                     : JobOperation::COPY);
            break;
    }
}

// The painter scale maps the grid onto the pixmap, for example 0.75 pixels per unit at 24 px.
// Setting g_strokeScale just for this draw and resetting it keeps the thicker 16 px outlines out
// of the larger renders.
QPixmap Render(int which, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kGrid, size / kGrid);
    g_strokeScale = size <= 16 ? 1.4 : 1.0;
    DrawIcon(p, which);
    g_strokeScale = 1.0;
    return pixmap;
}

}  // namespace

// Four pixmaps let QIcon choose the closest size rather than stretching a single one.
QIcon CAppIcons::Get(int which) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) icon.addPixmap(Render(which, size));
    return icon;
}

// The style's standard warning icon is the fallback for when the theme has no "dialog-warning".
QIcon CAppIcons::Warning() {
    return QIcon::fromTheme(QStringLiteral("dialog-warning"),
                            QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

// The range check comes before Get because Get reads numbers from 100 up as Extras. An
// out-of-range operation value of 100 would otherwise draw the Paste icon instead of COPY.
QIcon CAppIcons::Operation(JobOperation operation) {
    const int which = static_cast<int>(operation);
    return Get(which >= 0 && which < kJobOperationCount ? which
                                                        : static_cast<int>(JobOperation::COPY));
}

}  // namespace kv::app
