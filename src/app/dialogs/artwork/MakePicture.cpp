// Draws the program's picture: a kestrel hovering into the wind over a
// field at dusk, with the wind drawn as arrows, 160 x 320 pixels, saved as
// the JPEG that the wizard pages and the About box show. Run it again after
// changing the drawing:
//   kv_make_picture src/app/dialogs/resources/picture.jpg
// (the target is built on request only: cmake --build BUILD --target kv_make_picture).

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 320;

void DrawSky(QPainter& p) {
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0.0, QColor(18, 32, 74));
    sky.setColorAt(0.45, QColor(54, 84, 140));
    sky.setColorAt(0.75, QColor(222, 140, 84));
    sky.setColorAt(1.0, QColor(246, 200, 120));
    p.fillRect(0, 0, kWidth, kHeight, sky);

    // Low sun behind the field.
    QRadialGradient sun(QPointF(112, 262), 60);
    sun.setColorAt(0.0, QColor(255, 236, 180, 230));
    sun.setColorAt(0.3, QColor(255, 210, 140, 120));
    sun.setColorAt(1.0, QColor(255, 190, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(112, 262), 60, 60);
}

void DrawField(QPainter& p) {
    QPainterPath far;
    far.moveTo(0, 268);
    far.cubicTo(40, 256, 90, 262, kWidth, 250);
    far.lineTo(kWidth, kHeight);
    far.lineTo(0, kHeight);
    far.closeSubpath();
    p.setBrush(QColor(92, 70, 62));
    p.drawPath(far);

    QPainterPath near;
    near.moveTo(0, 286);
    near.cubicTo(50, 276, 110, 292, kWidth, 280);
    near.lineTo(kWidth, kHeight);
    near.lineTo(0, kHeight);
    near.closeSubpath();
    p.setBrush(QColor(48, 40, 44));
    p.drawPath(near);

    // Grass blades along the near ridge.
    p.setPen(QPen(QColor(36, 30, 34), 1.2));
    for (int x = 2; x < kWidth; x += 5) {
        const double base = 286 - (x / double(kWidth)) * 6 + ((x * 7) % 5);
        p.drawLine(QPointF(x, base), QPointF(x + 2 - (x % 3), base - 6 - (x * 13) % 7));
    }
}

// The wind: thin arrows streaming from left to right behind the bird.
void DrawWind(QPainter& p) {
    const struct {
        double y, from, to, alpha;
    } streams[] = {
        {64, 6, 88, 90},    {92, 14, 120, 120}, {176, 4, 70, 110},
        {204, 20, 140, 80}, {226, 8, 96, 60},
    };
    for (const auto& s : streams) {
        QColor c(240, 232, 214, int(s.alpha));
        p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
        QPainterPath line;
        line.moveTo(s.from, s.y);
        line.cubicTo(s.from + (s.to - s.from) * 0.4, s.y - 5, s.from + (s.to - s.from) * 0.7,
                     s.y + 4, s.to, s.y);
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.drawLine(QPointF(s.to, s.y), QPointF(s.to - 6, s.y - 4));
        p.drawLine(QPointF(s.to, s.y), QPointF(s.to - 6, s.y + 4));
    }
}

// The hovering kestrel seen from below: pointed wings raised, fanned tail
// spread down, head into the wind.
void DrawKestrel(QPainter& p) {
    p.save();
    p.translate(82, 140);

    const QColor dark(40, 26, 22);
    const QColor rufous(168, 86, 46);

    QPainterPath wings;
    wings.moveTo(0, -6);
    wings.cubicTo(-18, -22, -44, -40, -70, -44);  // left leading edge
    wings.cubicTo(-52, -30, -36, -14, -8, 6);     // left trailing edge
    wings.lineTo(8, 6);
    wings.cubicTo(36, -14, 52, -30, 70, -44);
    wings.cubicTo(44, -40, 18, -22, 0, -6);
    wings.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPath(wings);

    // Rufous coverts on each wing.
    QPainterPath coverts;
    coverts.moveTo(-4, -4);
    coverts.cubicTo(-16, -14, -30, -24, -42, -30);
    coverts.cubicTo(-30, -18, -18, -6, -6, 4);
    coverts.closeSubpath();
    coverts.moveTo(4, -4);
    coverts.cubicTo(16, -14, 30, -24, 42, -30);
    coverts.cubicTo(30, -18, 18, -6, 6, 4);
    coverts.closeSubpath();
    p.setBrush(rufous);
    p.drawPath(coverts);

    // Body and head.
    p.setBrush(rufous);
    p.drawEllipse(QPointF(0, 4), 7, 16);
    p.setBrush(dark);
    p.drawEllipse(QPointF(0, -14), 6, 6);
    // Beak pointing up into the wind.
    QPainterPath beak;
    beak.moveTo(-2, -19);
    beak.lineTo(0, -24);
    beak.lineTo(2, -19);
    beak.closeSubpath();
    p.setBrush(QColor(230, 196, 80));
    p.drawPath(beak);

    // Fanned tail with its dark band.
    QPainterPath tail;
    tail.moveTo(-5, 16);
    tail.lineTo(-16, 46);
    tail.quadTo(0, 52, 16, 46);
    tail.lineTo(5, 16);
    tail.closeSubpath();
    p.setBrush(QColor(128, 110, 104));
    p.drawPath(tail);
    p.setPen(QPen(dark, 3));
    p.drawLine(QPointF(-14, 42), QPointF(14, 42));
    p.restore();
}

// The vane: a slim arrow under the bird, pointing into the wind as the
// kestrel does.
void DrawVane(QPainter& p) {
    p.save();
    p.translate(82, 206);
    p.setPen(QPen(QColor(250, 244, 228, 200), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-40, 0), QPointF(34, 0));
    QPainterPath head;
    head.moveTo(-46, 0);
    head.lineTo(-34, -6);
    head.lineTo(-34, 6);
    head.closeSubpath();
    p.setBrush(QColor(250, 244, 228, 220));
    p.setPen(Qt::NoPen);
    p.drawPath(head);
    QPainterPath fin;
    fin.moveTo(26, 0);
    fin.lineTo(40, -10);
    fin.lineTo(44, -10);
    fin.lineTo(34, 0);
    fin.lineTo(44, 10);
    fin.lineTo(40, 10);
    fin.closeSubpath();
    p.drawPath(fin);
    p.restore();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
        return 2;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawSky(p);
        DrawWind(p);
        DrawField(p);
        DrawKestrel(p);
        DrawVane(p);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
