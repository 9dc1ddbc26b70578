/*
 * Paints the program's icons in code with QPainter, on a 32-by-32 logical canvas that Draw scales
 * to each pixmap size. Small helpers draw the parts: a database drum, a corner badge with a sign,
 * a sheet of text, a window, a table grid and a gear. DrawMain and DrawServer combine these parts
 * for each enum value inside a lambda, and MakeIcon runs that lambda at 16, 22, 32 and 64 pixels
 * into one QIcon. MainImage and ServerImage keep every icon they paint in a static hash, so each
 * picture is painted only once. RightArrowPixmap draws its 16-pixel cursor image unscaled.
 */
#include "icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace
{

// Every helper uses this pen colour, so all the shapes share the same dark edge.
const QColor Outline(60, 60, 70);

// A database drum: the picture every connection action starts from.
void DrawDrum(QPainter &APainter, const QRectF &ARect, const QColor &AFill)
{
    // Each end cap is an ellipse 28% of the drum's height. For the 26-unit drum of the main icons
    // that is about 7.3 units.
    const qreal ellipse = ARect.height() * 0.28;
    // The path runs down the left side and round the lower half of the bottom ellipse. It then
    // goes up the right side and back along the lower half of the top ellipse, which leaves the
    // top cap for the separate ellipse drawn last.
    QPainterPath body;
    body.moveTo(ARect.left(), ARect.top() + ellipse / 2);
    body.lineTo(ARect.left(), ARect.bottom() - ellipse / 2);
    body.arcTo(QRectF(ARect.left(), ARect.bottom() - ellipse, ARect.width(), ellipse), 180, 180);
    body.lineTo(ARect.right(), ARect.top() + ellipse / 2);
    body.arcTo(QRectF(ARect.left(), ARect.top(), ARect.width(), ellipse), 0, -180);
    // The gradient runs left to right, 40% lighter at the left edge and 40% darker at the right,
    // which shades the body like a cylinder.
    QLinearGradient gradient(ARect.topLeft(), ARect.topRight());
    gradient.setColorAt(0, AFill.lighter(140));
    gradient.setColorAt(0.5, AFill);
    gradient.setColorAt(1, AFill.darker(140));
    APainter.setPen(QPen(Outline, 1));
    APainter.setBrush(gradient);
    APainter.drawPath(body);
    // The cap is drawn after the body, so it covers the body's upper arc and shows as an even
    // lighter top face.
    APainter.setBrush(AFill.lighter(160));
    APainter.drawEllipse(QRectF(ARect.left(), ARect.top(), ARect.width(), ellipse));
}

// A small round badge in a corner, for the sign of an action.
void DrawBadge(QPainter &APainter, const QColor &AFill, qreal ASize = 14)
{
    // The badge sits in the bottom-right corner, one unit in from both canvas edges. At the
    // default size 14 its rect spans 17 to 31 on both axes, and at size 16 it spans 15 to 31.
    const QRectF rect(32 - ASize - 1, 32 - ASize - 1, ASize, ASize);
    APainter.setPen(QPen(Qt::white, 1.5));
    APainter.setBrush(AFill);
    APainter.drawEllipse(rect);
}

// Uses the same rect formula as DrawBadge, so a badge and a sign drawn with the same size share
// one centre. A character without a case draws nothing.
void DrawSign(QPainter &APainter, char ASign, qreal ASize = 14)
{
    const QRectF rect(32 - ASize - 1, 32 - ASize - 1, ASize, ASize);
    const QPointF c = rect.center();
    // Half the length of each stroke is 27% of the badge size, 3.78 units at size 14, which keeps
    // the strokes well inside the circle.
    const qreal d = ASize * 0.27;
    APainter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    switch (ASign) {
    case '+':
        APainter.drawLine(QPointF(c.x() - d, c.y()), QPointF(c.x() + d, c.y()));
        APainter.drawLine(QPointF(c.x(), c.y() - d), QPointF(c.x(), c.y() + d));
        break;
    case '-':
        APainter.drawLine(QPointF(c.x() - d, c.y()), QPointF(c.x() + d, c.y()));
        break;
    case 'x':
        APainter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        APainter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
        break;
    // The check mark starts left of centre, drops to a point a third of the way left of centre,
    // then rises to the upper right.
    case 'v':
        APainter.drawPolyline(
            QPolygonF({QPointF(c.x() - d, c.y()), QPointF(c.x() - d / 3, c.y() + d),
                       QPointF(c.x() + d, c.y() - d)}));
        break;
    case '!':
        // The stem stops at 0.2·d below the centre, leaving a gap before the dot at d.
        APainter.drawLine(QPointF(c.x(), c.y() - d), QPointF(c.x(), c.y() + d * 0.2));
        APainter.drawPoint(QPointF(c.x(), c.y() + d));
        break;
    }
}

void DrawSheet(QPainter &APainter, const QRectF &ARect)
{
    APainter.setPen(QPen(Outline, 1));
    APainter.setBrush(Qt::white);
    QPainterPath sheet;
    // The folded corner cuts 30% of the width off both the top edge and the right edge.
    const qreal fold = ARect.width() * 0.3;
    sheet.moveTo(ARect.topLeft());
    sheet.lineTo(ARect.right() - fold, ARect.top());
    sheet.lineTo(ARect.right(), ARect.top() + fold);
    sheet.lineTo(ARect.bottomRight());
    sheet.lineTo(ARect.bottomLeft());
    sheet.closeSubpath();
    APainter.drawPath(sheet);
    APainter.setPen(QPen(QColor(70, 110, 200), 1.4));
    // The text lines start 2 units below the fold and are spaced a sixth of the height apart. Each
    // line ends 0, 2 or 4 units short, chosen by int(y) mod 3. For the 20x27 sheet at (5,2), lines
    // fall at y 10, 14.5, 19 and 23.5 and end at x 20, 18, 20 and 18.
    for (qreal y = ARect.top() + fold + 2; y < ARect.bottom() - 2; y += ARect.height() / 6)
        APainter.drawLine(QPointF(ARect.left() + 3, y),
                          QPointF(ARect.right() - 3 - (int(y) % 3) * 2, y));
}

void DrawWindow(QPainter &APainter, const QRectF &ARect,
                const QColor &ATitle = QColor(50, 100, 190))
{
    APainter.setPen(QPen(Outline, 1));
    APainter.setBrush(Qt::white);
    APainter.drawRect(ARect);
    APainter.setBrush(ATitle);
    // The title bar is a third of the window's height but never more than 5 units. The 9-high grid
    // in the schema icon gets a 3-unit bar.
    APainter.drawRect(
        QRectF(ARect.left(), ARect.top(), ARect.width(), qMin(5.0, ARect.height() / 3)));
}

void DrawGrid(QPainter &APainter, const QRectF &ARect)
{
    // Reuses the window frame with a green title bar. The lines below start under the same title
    // height that DrawWindow used.
    DrawWindow(APainter, ARect, QColor(30, 120, 60));
    APainter.setPen(QPen(QColor(120, 150, 130), 1));
    const qreal top = ARect.top() + qMin(5.0, ARect.height() / 3);
    // Two vertical lines, at one third and two thirds of the width, make three columns.
    for (int i = 1; i < 3; ++i)
        APainter.drawLine(QPointF(ARect.left() + ARect.width() * i / 3, top),
                          QPointF(ARect.left() + ARect.width() * i / 3, ARect.bottom()));
    // The horizontal lines sit at each third of the space below the title. The "bottom - 1" limit
    // keeps a step that lands on the bottom edge from drawing a line over the frame.
    for (qreal y = top + (ARect.bottom() - top) / 3; y < ARect.bottom() - 1;
         y += (ARect.bottom() - top) / 3)
        APainter.drawLine(QPointF(ARect.left(), y), QPointF(ARect.right(), y));
}

void DrawGear(QPainter &APainter, const QPointF &ACentre, qreal ARadius, const QColor &AFill)
{
    QPainterPath gear;
    const int teeth = 8;
    // There are sixteen steps, two per tooth, each π/8 radians apart. Even steps use the full
    // radius and odd steps 78% of it. Each step adds its point and a second point 0.6 of a step
    // further round at the same radius, so the path alternates flat tooth tops with flat gaps.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal angle = i * M_PI / teeth;
        const qreal r = (i % 2) ? ARadius * 0.78 : ARadius;
        const QPointF p(ACentre.x() + r * std::cos(angle), ACentre.y() + r * std::sin(angle));
        const qreal angle2 = (i + 0.6) * M_PI / teeth;
        const QPointF p2(ACentre.x() + r * std::cos(angle2), ACentre.y() + r * std::sin(angle2));
        if (i == 0)
            gear.moveTo(p);
        else
            gear.lineTo(p);
        gear.lineTo(p2);
    }
    gear.closeSubpath();
    // With OddEvenFill the inner circle becomes a hole through the filled gear rather than being
    // filled over.
    gear.addEllipse(ACentre, ARadius * 0.32, ARadius * 0.32);
    gear.setFillRule(Qt::OddEvenFill);
    APainter.setPen(QPen(Outline, 1));
    APainter.setBrush(AFill);
    APainter.drawPath(gear);
}

// Paints one square pixmap of ASize pixels by running APaint on it.
QPixmap Draw(int ASize, const std::function<void(QPainter &)> &APaint)
{
    // The pixmap is filled with transparency before painting, so only the drawn shapes are opaque.
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling by ASize/32 lets every drawing use 32-unit coordinates. At 16 pixels one unit is
    // half a pixel, and at 64 pixels it is two pixels.
    painter.scale(ASize / 32.0, ASize / 32.0);
    APaint(painter);
    return pixmap;
}

// Builds one QIcon from APaint.
QIcon MakeIcon(const std::function<void(QPainter &)> &APaint)
{
    QIcon icon;
    // The same paint function runs once per size. Each size is drawn sharp at its own resolution,
    // instead of one bitmap being scaled.
    for (int size : {16, 22, 32, 64})
        icon.addPixmap(Draw(size, APaint));
    return icon;
}

// Fill colours shared by several icons.
const QColor DrumBlue(80, 130, 200);
const QColor Green(40, 160, 60);
const QColor Red(210, 50, 40);

QIcon DrawMain(TMainImage AImage)
{
    // The lambda captures the enum by value, because MakeIcon calls it four times after DrawMain's
    // own arguments are gone.
    return MakeIcon([AImage](QPainter &p) {
        const QRectF drum(3, 2, 20, 26);
        switch (AImage) {
        case miConnect:
            DrawDrum(p, drum, DrumBlue);
            // The comma only sequences the two calls: badge first, then the sign on top of it.
            DrawBadge(p, Green), DrawSign(p, 'v');
            break;
        case miDisconnect:
            DrawDrum(p, drum, QColor(150, 150, 160));
            DrawBadge(p, Red), DrawSign(p, 'x');
            break;
        case miAddConnection:
            DrawDrum(p, drum, DrumBlue);
            DrawBadge(p, Green), DrawSign(p, '+');
            break;
        case miEditConnection: {
            DrawDrum(p, drum, DrumBlue);
            // a pencil across the corner
            p.save();
            // The origin moves to (22,22) and turns -45 degrees, and save and restore keep this
            // transform to the pencil. The pencil has a yellow shaft from -9 to 5, a tip triangle
            // out to 10 and an eraser from -12 to -9.
            p.translate(22, 22);
            p.rotate(-45);
            p.setPen(QPen(Outline, 1));
            p.setBrush(QColor(240, 190, 40));
            p.drawRect(QRectF(-9, -3, 14, 6));
            p.setBrush(QColor(240, 210, 170));
            p.drawPolygon(QPolygonF({QPointF(5, -3), QPointF(10, 0), QPointF(5, 3)}));
            p.setBrush(QColor(230, 120, 140));
            p.drawRect(QRectF(-12, -3, 3, 6));
            p.restore();
            break;
        }
        case miDeleteConnection:
            DrawDrum(p, drum, DrumBlue);
            DrawBadge(p, Red), DrawSign(p, '-');
            break;
        case miTuneConnection:
            DrawDrum(p, drum, DrumBlue);
            DrawGear(p, QPointF(23, 23), 8, QColor(230, 170, 40));
            break;
        case miNewEditor:
            DrawSheet(p, QRectF(5, 2, 20, 27));
            DrawBadge(p, Green, 13), DrawSign(p, '+', 13);
            break;
        case miOpenFile: {
            p.setPen(QPen(Outline, 1));
            p.setBrush(QColor(220, 170, 50));
            p.drawRect(QRectF(2, 7, 26, 20));
            p.drawRect(QRectF(2, 4, 11, 4));
            DrawSheet(p, QRectF(7, 3, 17, 18));
            p.setPen(QPen(Outline, 1));
            p.setBrush(QColor(245, 200, 80));
            // The front of the folder is a slanted quadrilateral drawn over the back and the
            // sheet, so only the top of the sheet shows above it.
            p.drawPolygon(
                QPolygonF({QPointF(2, 27), QPointF(7, 13), QPointF(31, 13), QPointF(27, 27)}));
            break;
        }
        case miSchema: {
            // a small tree of tables
            p.setPen(QPen(Outline, 1.2));
            // These connector lines run from the first table down to the two tables below it; the
            // grids are drawn after them and cover their ends.
            p.drawLine(QPointF(7, 10), QPointF(7, 25));
            p.drawLine(QPointF(7, 17), QPointF(13, 17));
            p.drawLine(QPointF(7, 25), QPointF(13, 25));
            DrawGrid(p, QRectF(2, 2, 12, 9));
            DrawGrid(p, QRectF(13, 12, 16, 10));
            DrawGrid(p, QRectF(13, 21, 16, 9));
            break;
        }
        case miSettings:
            DrawGear(p, QPointF(16, 16), 13, QColor(150, 160, 175));
            break;
        case miCascade:
            DrawWindow(p, QRectF(2, 2, 18, 14));
            DrawWindow(p, QRectF(7, 8, 18, 14));
            DrawWindow(p, QRectF(12, 14, 18, 14));
            break;
        case miTileHorizontal:
            DrawWindow(p, QRectF(2, 2, 28, 13));
            DrawWindow(p, QRectF(2, 17, 28, 13));
            break;
        case miTileVertical:
            DrawWindow(p, QRectF(2, 2, 13, 28));
            DrawWindow(p, QRectF(17, 2, 13, 28));
            break;
        case miMinimizeAll:
            DrawWindow(p, QRectF(2, 2, 22, 16));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(50, 100, 190));
            // Two bars along the bottom stand for minimised windows.
            p.drawRect(QRectF(4, 25, 11, 4));
            p.drawRect(QRectF(17, 25, 11, 4));
            break;
        case miMaximizeAll:
            DrawWindow(p, QRectF(9, 3, 20, 16));
            DrawWindow(p, QRectF(3, 12, 20, 16));
            break;
        case miCloseAll:
            DrawWindow(p, QRectF(2, 2, 20, 16));
            DrawWindow(p, QRectF(6, 7, 20, 16));
            DrawBadge(p, Red), DrawSign(p, 'x');
            break;
        case miExit: {
            p.setPen(QPen(Outline, 1));
            p.setBrush(QColor(150, 95, 50));
            p.drawRect(QRectF(4, 2, 15, 28));
            p.setBrush(QColor(240, 220, 120));
            p.drawEllipse(QPointF(16, 17), 1.5, 1.5);
            p.setPen(QPen(Red, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(17, 16), QPointF(29, 16));
            p.drawPolyline(QPolygonF({QPointF(24, 11), QPointF(29, 16), QPointF(24, 21)}));
            break;
        }
        }
    });
}

QIcon DrawServer(TServerImage AImage)
{
    return MakeIcon([AImage](QPainter &p) {
        // The server drum is 27 units high, one more than the drum in the main icons.
        const QRectF drum(5, 2, 20, 27);
        switch (AImage) {
        case siDisconnected:
            DrawDrum(p, drum, QColor(160, 160, 170));
            break;
        case siConnected:
            DrawDrum(p, drum, Green);
            break;
        case siError:
            DrawDrum(p, drum, QColor(160, 160, 170));
            DrawBadge(p, Red, 16), DrawSign(p, '!', 16);
            break;
        case siEditor:
            DrawSheet(p, QRectF(5, 2, 22, 28));
            break;
        case siSchema:
            DrawGrid(p, QRectF(3, 5, 26, 22));
            break;
        }
    });
}

} // namespace

QIcon ServerImage(TServerImage AImage)
{
    // Each icon is painted on its first request and then kept in this function-local hash, keyed
    // by the enum value as an int. Later calls return the stored QIcon without painting again.
    static QHash<int, QIcon> cache;
    auto it = cache.find(AImage);
    if (it == cache.end())
        it = cache.insert(AImage, DrawServer(AImage));
    return *it;
}

QIcon MainImage(TMainImage AImage)
{
    // The same lazy cache as ServerImage, kept separately for the main-image enum.
    static QHash<int, QIcon> cache;
    auto it = cache.find(AImage);
    if (it == cache.end())
        it = cache.insert(AImage, DrawMain(AImage));
    return *it;
}

QPixmap RightArrowPixmap()
{
    // Drawn directly at 16 pixels with no scaling. Its tip at (15,0) is the point to use as a
    // cursor's hotspot.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The usual arrow, mirrored so that it points up and to the right.
    const QPolygonF arrow({QPointF(15, 0), QPointF(15, 11), QPointF(12, 8), QPointF(9, 14),
                           QPointF(7, 13), QPointF(10, 7), QPointF(6, 7)});
    // A white outline round the black fill keeps the arrow visible on both dark and light
    // backgrounds.
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
    return pixmap;
}
