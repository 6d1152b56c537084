/*
 * Draws the app's icons as vector shapes on a 24 by 24 grid and hands them out as direct painting,
 * cached pixmaps or QIcons. A request for an icon goes through pixmap(), which looks in the shared
 * QPixmapCache and on a miss calls paint(); that maps the grid onto the target box and lets draw()
 * pick the shapes. Small path builders feed draw(), and its strokes and fills take the one colour
 * the caller gave. Because the grid mapping is set up in paint(), draw() has to run inside it.
 * Loading a PNG from a path is a separate route that shares nothing with the icon drawing.
 */
#include "app/ui/theme/app_icons.h"

#include <QFile>
#include <QImageReader>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace vorlo {

namespace {

QPainterPath roundedRect(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// The first point starts the subpath and later ones add lines; an empty list gives an empty path.
// Closing matters for strokes, where it adds the last edge and a proper join at the start corner.
// A fill closes open outlines by itself.
QPainterPath polyline(std::initializer_list<QPointF> pts, bool closed = false)
{
    QPainterPath p;
    bool first = true;
    for (const auto &pt : pts) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubpath();
    return p;
}

// The width is in grid units, since a pen made this way scales with the painter: at a 48 pixel box
// the default 2.0 becomes 4 pixels. Round caps add half the width beyond each end point, so a line
// to x 20 really reaches 21. Leave that margin inside the 24 unit grid.
void stroke(QPainter &p, const QPainterPath &path, const QColor &c, double w = 2.0)
{
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(path, pen);
}

void fill(QPainter &p, const QPainterPath &path, const QColor &c) { p.fillPath(path, c); }

// A filled shape with a stroked line cut out of it (the mark shows the ground through).
QPainterPath cutOut(const QPainterPath &shape, const QPainterPath &line, double width)
{
    // Subtraction works on areas, so the line is first turned into the outline of its own stroke.
    // The hole is made in the geometry, which means no composition mode has to be changed and
    // whatever was painted earlier stays untouched.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return shape.subtracted(stroker.createStroke(line));
}

// The door is a notch in the outline, from x 9.5 to 14.5, not a separate shape. That is why the
// filled variant leaves the doorway open without any cutting.
QPainterPath house()
{
    return polyline({{4, 11}, {12, 4}, {20, 11}, {20, 20}, {14.5, 20}, {14.5, 14}, {9.5, 14}, {9.5, 20}, {4, 20}},
                    true);
}

// The bars stand on a common baseline at y 20: 11 + 9, 4 + 16 and 14 + 6. When a bar's top
// changes, its height has to change with it.
QPainterPath bars()
{
    QPainterPath p;
    p.addRect(QRectF(5, 11, 3, 9));
    p.addRect(QRectF(10.5, 4, 3, 16));
    p.addRect(QRectF(16, 14, 3, 6));
    return p;
}

QPainterPath bookmark() { return polyline({{6, 3.5}, {18, 3.5}, {18, 21}, {12, 17}, {6, 21}}, true); }

// Meant to be stroked: the header rule and the two rings are open lines, which enclose no area and
// so add nothing to a fill. Icons that put marks on the page start them below the header at y 9.5.
QPainterPath calendar()
{
    QPainterPath p = roundedRect(3.5, 5, 17, 15.5, 2);
    p.moveTo(3.5, 9.5);
    p.lineTo(20.5, 9.5);
    p.moveTo(8, 3);
    p.lineTo(8, 6.5);
    p.moveTo(16, 3);
    p.lineTo(16, 6.5);
    return p;
}

// Coordinates are grid units with y pointing down. Path arcs count degrees anticlockwise from
// three o'clock, while the cos and sin loops run clockwise because y is flipped. The switch has no
// default, so an icon value without a case paints nothing.
void draw(QPainter &p, AppIcon icon, const QColor &c)
{
    switch (icon) {
    case AppIcon::Home:
        stroke(p, house(), c);
        break;
    case AppIcon::HomeFilled:
        fill(p, house(), c);
        // The stroke on top of the fill adds one unit all round, giving the silhouette the same
        // outer size and rounded corners as the outlined house. It also narrows the doorway from 5
        // to 3 units.
        stroke(p, house(), c);
        break;
    case AppIcon::BarChart:
        // Thinner than the default because the bars are just 3 units wide: a 1.8 stroke leaves 1.2
        // units open inside, where 2.0 would leave 1.
        stroke(p, bars(), c, 1.8);
        break;
    case AppIcon::BarChartFilled:
        fill(p, bars(), c);
        break;
    case AppIcon::Person: {
        stroke(p, circle(12, 8, 3.8), c);
        QPainterPath body;
        body.moveTo(4.5, 20);
        body.cubicTo(4.5, 14.5, 19.5, 14.5, 19.5, 20);
        body.closeSubpath();
        stroke(p, body, c);
        break;
    }
    case AppIcon::PersonFilled: {
        fill(p, circle(12, 8, 4.3), c);
        QPainterPath body;
        body.moveTo(4, 20.5);
        // A cubic curve does not reach its control points. With ends at y 20.5 and controls at 14,
        // the shoulders peak at 0.25 * 20.5 + 0.75 * 14 = 15.625, about 3.3 units below the head,
        // which ends at 12.3.
        body.cubicTo(4, 14, 20, 14, 20, 20.5);
        body.closeSubpath();
        fill(p, body, c);
        break;
    }
    case AppIcon::CheckCircleOutline:
        stroke(p, circle(12, 12, 9), c);
        stroke(p, polyline({{7.8, 12.3}, {10.7, 15.2}, {16.4, 9.2}}), c);
        break;
    case AppIcon::Today: {
        stroke(p, calendar(), c, 1.8);
        fill(p, roundedRect(6.5, 12, 4.5, 4.5, 0.8), c);
        break;
    }
    case AppIcon::EventRepeat: {
        stroke(p, calendar(), c, 1.8);
        QPainterPath arc;
        // Moving to the start of the arc first keeps arcTo from drawing a line there from the
        // path's origin. The negative sweep runs clockwise: from 200 degrees, at the left, over
        // the top to 200 - 290 = -90, the bottom. The arrowhead below is placed by hand at the 200
        // degree end, so both must move together.
        arc.arcMoveTo(QRectF(8.5, 11.5, 7, 7), 200);
        arc.arcTo(QRectF(8.5, 11.5, 7, 7), 200, -290);
        stroke(p, arc, c, 1.5);
        stroke(p, polyline({{8.2, 13.1}, {8.7, 15.6}, {11, 14.8}}), c, 1.5);
        break;
    }
    case AppIcon::Newspaper: {
        stroke(p, roundedRect(3.5, 5, 17, 14, 1.5), c, 1.8);
        fill(p, roundedRect(6, 8, 5, 4.5, 0.5), c);
        stroke(p, polyline({{13, 8.5}, {18, 8.5}}), c, 1.6);
        stroke(p, polyline({{13, 12}, {18, 12}}), c, 1.6);
        stroke(p, polyline({{6, 15.5}, {18, 15.5}}), c, 1.6);
        break;
    }
    case AppIcon::ChevronRight:
        stroke(p, polyline({{9.5, 6}, {15.5, 12}, {9.5, 18}}), c, 2.2);
        break;
    case AppIcon::AddCircle:
        stroke(p, circle(12, 12, 9), c);
        stroke(p, polyline({{12, 7.5}, {12, 16.5}}), c);
        stroke(p, polyline({{7.5, 12}, {16.5, 12}}), c);
        break;
    case AppIcon::Close:
        stroke(p, polyline({{6, 6}, {18, 18}}), c, 2.2);
        stroke(p, polyline({{18, 6}, {6, 18}}), c, 2.2);
        break;
    case AppIcon::Bolt:
        fill(p, polyline({{13.5, 2.5}, {5.5, 13.5}, {11, 13.5}, {10, 21.5}, {18.5, 10}, {12.8, 10}}, true), c);
        break;
    case AppIcon::Hourglass: {
        stroke(p, polyline({{6, 3.5}, {18, 3.5}}), c);
        stroke(p, polyline({{6, 20.5}, {18, 20.5}}), c);
        // The two walls are separate subpaths in one path, and both pass through (12, 12), which
        // forms the neck. The second wall mirrors the first with x replaced by 24 - x.
        QPainterPath glass;
        glass.moveTo(7.5, 3.5);
        glass.cubicTo(7.5, 9, 12, 10, 12, 12);
        glass.cubicTo(12, 14, 7.5, 15, 7.5, 20.5);
        glass.moveTo(16.5, 3.5);
        glass.cubicTo(16.5, 9, 12, 10, 12, 12);
        glass.cubicTo(12, 14, 16.5, 15, 16.5, 20.5);
        stroke(p, glass, c, 1.8);
        // The sand is the one thing that sets this icon apart from HourglassEmpty, which repeats
        // the same frame and glass coordinates. A change to the glass shape has to be made in both
        // cases.
        fill(p, polyline({{9, 19.5}, {15, 19.5}, {12, 16}}, true), c);
        break;
    }
    case AppIcon::Die: {
        stroke(p, roundedRect(4, 4, 16, 16, 3), c);
        // The pips sit at the centre and 3.8 units either side of it: 12 - 3.8 = 8.2 and 12 + 3.8
        // = 15.8. Keep that symmetry when resizing them.
        for (QPointF d :
             {QPointF(8.2, 8.2), QPointF(12, 12), QPointF(15.8, 15.8), QPointF(15.8, 8.2), QPointF(8.2, 15.8)})
            fill(p, circle(d.x(), d.y(), 1.4), c);
        break;
    }
    case AppIcon::HeartOutline: {
        QPainterPath h;
        // The curves go up the left lobe, dip at (12, 6.8) and come down the right, each point on
        // one side having a partner at 24 - x. The path ends on its starting point without being
        // closed, and the round caps cover the seam at the tip.
        h.moveTo(12, 20);
        h.cubicTo(4, 14.5, 2.5, 11, 2.5, 8.5);
        h.cubicTo(2.5, 5.5, 4.8, 3.8, 7.3, 3.8);
        h.cubicTo(9.3, 3.8, 11, 5, 12, 6.8);
        h.cubicTo(13, 5, 14.7, 3.8, 16.7, 3.8);
        h.cubicTo(19.2, 3.8, 21.5, 5.5, 21.5, 8.5);
        h.cubicTo(21.5, 11, 20, 14.5, 12, 20);
        stroke(p, h, c);
        break;
    }
    case AppIcon::Play:
        fill(p, polyline({{8, 5}, {19, 12}, {8, 19}}, true), c);
        break;
    case AppIcon::Pause:
        fill(p, roundedRect(6.5, 5, 4, 14, 1), c);
        fill(p, roundedRect(13.5, 5, 4, 14, 1), c);
        break;
    case AppIcon::CalendarEdit: {
        // The frame is left open at the lower right, from (20.5, 10.5) to (11, 20.5), to make room
        // for the pencil. The closed rectangle in calendar() would run through it, so the header
        // and rings are repeated here with the same numbers.
        QPainterPath cal;
        cal.moveTo(11, 20.5);
        cal.lineTo(5.5, 20.5);
        cal.quadTo(3.5, 20.5, 3.5, 18.5);
        cal.lineTo(3.5, 7);
        cal.quadTo(3.5, 5, 5.5, 5);
        cal.lineTo(18.5, 5);
        cal.quadTo(20.5, 5, 20.5, 7);
        cal.lineTo(20.5, 10.5);
        cal.moveTo(3.5, 9.5);
        cal.lineTo(20.5, 9.5);
        cal.moveTo(8, 3);
        cal.lineTo(8, 6.5);
        cal.moveTo(16, 3);
        cal.lineTo(16, 6.5);
        stroke(p, cal, c, 1.8);
        stroke(p, polyline({{13.5, 21}, {14, 18.5}, {19, 13.5}, {21, 15.5}, {16, 20.5}}, true), c, 1.5);
        break;
    }
    case AppIcon::BookmarkAdd:
        stroke(p, bookmark(), c);
        stroke(p, polyline({{12, 7.5}, {12, 13.5}}), c, 1.8);
        stroke(p, polyline({{9, 10.5}, {15, 10.5}}), c, 1.8);
        break;
    case AppIcon::BookmarkAdded:
        fill(p, bookmark(), c);
        {
            QColor cut = Qt::transparent;
            // Clear mode turns the covered pixels transparent whatever the pen colour is, so the
            // tick becomes a hole in the bookmark filled just before; the order matters. The
            // restore brings back normal blending, without which later drawing on this painter
            // would erase as well.
            p.save();
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            stroke(p, polyline({{8.8, 10.5}, {11.2, 12.9}, {15.4, 8.3}}), cut, 1.8);
            p.restore();
        }
        break;
    case AppIcon::BookmarkOutline:
        stroke(p, bookmark(), c);
        break;
    case AppIcon::Delete: {
        stroke(p, polyline({{4.5, 6.5}, {19.5, 6.5}}), c);
        stroke(p, polyline({{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}}), c, 1.8);
        stroke(p, polyline({{6.5, 6.5}, {7.5, 20}, {16.5, 20}, {17.5, 6.5}}), c);
        stroke(p, polyline({{10.3, 10}, {10.3, 16.5}}), c, 1.6);
        stroke(p, polyline({{13.7, 10}, {13.7, 16.5}}), c, 1.6);
        break;
    }
    case AppIcon::Timer:
        stroke(p, circle(12, 13.5, 7.5), c);
        stroke(p, polyline({{9.5, 2.8}, {14.5, 2.8}}), c);
        stroke(p, polyline({{12, 13.5}, {12, 9}}), c);
        stroke(p, polyline({{18, 6.5}, {19.5, 5}}), c, 1.8);
        break;
    case AppIcon::List:
        // Each pass draws one row, with the bullet and its line sharing y so that they stay
        // aligned.
        for (double y : {7.0, 12.0, 17.0}) {
            fill(p, circle(5, y, 1.3), c);
            stroke(p, polyline({{8.5, y}, {20, y}}), c, 1.8);
        }
        break;
    case AppIcon::Repeat:
        stroke(p, polyline({{4.5, 11}, {4.5, 8.5}, {18.5, 8.5}}), c, 1.8);
        stroke(p, polyline({{15.5, 5.5}, {18.5, 8.5}, {15.5, 11.5}}), c, 1.8);
        stroke(p, polyline({{19.5, 13}, {19.5, 15.5}, {5.5, 15.5}}), c, 1.8);
        stroke(p, polyline({{8.5, 12.5}, {5.5, 15.5}, {8.5, 18.5}}), c, 1.8);
        break;
    case AppIcon::Sparkles: {
        // Each side is a quadratic curve with the star's centre as control point, which pulls it
        // inward and leaves four sharp tips. Halfway along a side the curve is a quarter of r from
        // the centre on each axis: 2 units for the large star with r 8, against tips at 8.
        auto star = [](double cx, double cy, double r) {
            QPainterPath s;
            s.moveTo(cx, cy - r);
            s.quadTo(cx, cy, cx + r, cy);
            s.quadTo(cx, cy, cx, cy + r);
            s.quadTo(cx, cy, cx - r, cy);
            s.quadTo(cx, cy, cx, cy - r);
            return s;
        };
        fill(p, star(10, 13, 8), c);
        fill(p, star(18.5, 5.5, 3.5), c);
        fill(p, star(18.5, 18.5, 2.5), c);
        break;
    }
    case AppIcon::AddTask:
        // The box starts at (20, 12.5) and stops at (13, 5), leaving its upper right corner open.
        // The plus centred on (19, 5.5) takes that space, and a closed frame would cut through it.
        stroke(p, polyline({{20, 12.5}, {20, 19}, {4.5, 19}, {4.5, 5}, {13, 5}}), c, 1.8);
        stroke(p, polyline({{8, 11.5}, {11, 14.5}, {17, 8}}), c, 1.8);
        stroke(p, polyline({{19, 2.5}, {19, 8.5}}), c, 1.8);
        stroke(p, polyline({{16, 5.5}, {22, 5.5}}), c, 1.8);
        break;
    case AppIcon::CalendarMonth:
        stroke(p, calendar(), c, 1.8);
        // Two rows of three make six day dots. The first row starts at 13 - 1.1 = 11.9, clear of
        // the header rule at 9.5.
        for (double y : {13.0, 17.0})
            for (double x : {8.0, 12.0, 16.0})
                fill(p, circle(x, y, 1.1), c);
        break;
    case AppIcon::Inventory:
        stroke(p, roundedRect(3.5, 4, 17, 5, 1), c, 1.8);
        stroke(p, polyline({{5, 9}, {5, 20}, {19, 20}, {19, 9}}), c, 1.8);
        stroke(p, polyline({{9.5, 12.5}, {14.5, 12.5}}), c, 1.8);
        break;
    case AppIcon::Check:
        stroke(p, polyline({{5.5, 12.5}, {10, 17}, {18.5, 7.5}}), c, 2.4);
        break;
    case AppIcon::Camera:
        stroke(p,
               polyline({{3.5, 8}, {7.5, 8}, {9, 5.5}, {15, 5.5}, {16.5, 8}, {20.5, 8}, {20.5, 19}, {3.5, 19}}, true),
               c, 1.8);
        stroke(p, circle(12, 13, 3.5), c, 1.8);
        break;
    case AppIcon::PhotoLibrary:
        stroke(p, roundedRect(7, 3.5, 13.5, 13.5, 1.5), c, 1.8);
        // Just the left and bottom edges of the rear photo are drawn, since the front one would
        // hide the rest. Strokes cover nothing by themselves, so a full rear frame would show
        // through the front photo.
        stroke(p, polyline({{3.5, 7}, {3.5, 20.5}, {17, 20.5}}), c, 1.8);
        stroke(p, polyline({{9, 14.5}, {12, 11}, {14, 13}, {16, 10.5}, {19, 14.5}}), c, 1.6);
        break;
    // Both states share the pin so they cannot drift apart. The outline starts and ends at the tip
    // (12, 21), and the slash is added last, for the off state alone.
    case AppIcon::LocationOn:
    case AppIcon::LocationOff: {
        QPainterPath pin;
        pin.moveTo(12, 21);
        pin.cubicTo(7, 15, 5, 12, 5, 9.5);
        pin.cubicTo(5, 5.5, 8, 3, 12, 3);
        pin.cubicTo(16, 3, 19, 5.5, 19, 9.5);
        pin.cubicTo(19, 12, 17, 15, 12, 21);
        stroke(p, pin, c, 1.8);
        stroke(p, circle(12, 9.5, 2.5), c, 1.6);
        if (icon == AppIcon::LocationOff)
            stroke(p, polyline({{3.5, 3.5}, {20.5, 20.5}}), c, 1.8);
        break;
    }
    case AppIcon::EditNote:
        stroke(p, polyline({{4, 7}, {14, 7}}), c, 1.8);
        stroke(p, polyline({{4, 11}, {14, 11}}), c, 1.8);
        stroke(p, polyline({{4, 15}, {9, 15}}), c, 1.8);
        stroke(p, polyline({{12, 20}, {12, 17.5}, {18.5, 11}, {21, 13.5}, {14.5, 20}}, true), c, 1.6);
        break;
    case AppIcon::Notes:
        stroke(p, polyline({{4, 7}, {20, 7}}), c, 1.8);
        stroke(p, polyline({{4, 12}, {20, 12}}), c, 1.8);
        stroke(p, polyline({{4, 17}, {14, 17}}), c, 1.8);
        break;
    case AppIcon::AddPhoto:
        // The open corner at the upper right leaves room for the plus, which uses the same
        // coordinates as the one in AddTask.
        stroke(p, polyline({{13, 5}, {3.5, 5}, {3.5, 20}, {18.5, 20}, {18.5, 11}}), c, 1.8);
        stroke(p, polyline({{6, 17}, {9.5, 12.5}, {12, 15}, {13.5, 13.5}, {16, 17}}), c, 1.6);
        stroke(p, polyline({{19, 2.5}, {19, 8.5}}), c, 1.8);
        stroke(p, polyline({{16, 5.5}, {22, 5.5}}), c, 1.8);
        break;
    case AppIcon::Videocam:
        stroke(p, roundedRect(3, 7, 12.5, 10, 1.5), c, 1.8);
        stroke(p, polyline({{15.5, 10.5}, {21, 7.5}, {21, 16.5}, {15.5, 13.5}}, true), c, 1.8);
        break;
    case AppIcon::Map:
        // The folds at x 9 and x 15 run between corners of this outline, such as (9, 4) to (9,
        // 18). Moving one of those corners means moving the matching fold line too.
        stroke(p, polyline({{3.5, 6}, {9, 4}, {15, 6}, {20.5, 4}, {20.5, 18}, {15, 20}, {9, 18}, {3.5, 20}}, true), c,
               1.7);
        stroke(p, polyline({{9, 4}, {9, 18}}), c, 1.5);
        stroke(p, polyline({{15, 6}, {15, 20}}), c, 1.5);
        break;
    case AppIcon::Image:
        stroke(p, roundedRect(3.5, 4.5, 17, 15, 2), c, 1.8);
        stroke(p, polyline({{6, 17}, {10, 12}, {13, 15}, {15, 13}, {18, 17}}), c, 1.6);
        fill(p, circle(15.5, 8.5, 1.5), c);
        break;
    case AppIcon::FlashOn:
        fill(p, polyline({{13.5, 2.5}, {5.5, 13.5}, {11, 13.5}, {10, 21.5}, {18.5, 10}, {13, 10}}, true), c);
        break;
    case AppIcon::FlashOff:
        // Outlined where FlashOn is filled: the slash has the same colour as the bolt and would
        // vanish where it crosses a solid shape.
        stroke(p, polyline({{13.5, 2.5}, {5.5, 13.5}, {11, 13.5}, {10, 21.5}, {18.5, 10}, {13, 10}}, true), c, 1.6);
        stroke(p, polyline({{3.5, 3.5}, {20.5, 20.5}}), c, 1.8);
        break;
    case AppIcon::CameraSwitch:
        stroke(p,
               polyline({{3.5, 8}, {7.5, 8}, {9, 5.5}, {15, 5.5}, {16.5, 8}, {20.5, 8}, {20.5, 19}, {3.5, 19}}, true),
               c, 1.8);
        stroke(p, polyline({{9, 12}, {10.5, 10.5}, {13.5, 10.5}, {15, 12}}), c, 1.6);
        stroke(p, polyline({{15, 14}, {13.5, 15.5}, {10.5, 15.5}, {9, 14}}), c, 1.6);
        break;
    case AppIcon::Replay: {
        QPainterPath arc;
        // The arc begins at 120 degrees, near the upper left, and sweeps clockwise to 120 - 300 =
        // -180, the leftmost point. The missing 60 degrees form the gap, and the filled arrowhead
        // sits over the 120 degree end, around (8.3, 5.5).
        arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 120);
        arc.arcTo(QRectF(4.5, 4.5, 15, 15), 120, -300);
        stroke(p, arc, c, 2.0);
        fill(p, polyline({{4, 4}, {9.5, 4.5}, {5.5, 9}}, true), c);
        break;
    }
    case AppIcon::ErrorOutline:
        stroke(p, circle(12, 12, 8.5), c, 1.8);
        stroke(p, polyline({{12, 7.5}, {12, 13}}), c, 2.0);
        fill(p, circle(12, 16.3, 1.2), c);
        break;
    case AppIcon::Headphones: {
        QPainterPath band;
        // The band ends at y 15, inside the ear cups that start at 13, so its round caps are
        // hidden and no seam shows between band and cup.
        band.moveTo(4.5, 15);
        band.lineTo(4.5, 12);
        band.cubicTo(4.5, 7.5, 7.8, 4, 12, 4);
        band.cubicTo(16.2, 4, 19.5, 7.5, 19.5, 12);
        band.lineTo(19.5, 15);
        stroke(p, band, c, 1.8);
        fill(p, roundedRect(3.5, 13, 4.5, 7, 1.5), c);
        fill(p, roundedRect(16, 13, 4.5, 7, 1.5), c);
        break;
    }
    case AppIcon::Heart: {
        // No stroke is added around this heart, so its path is drawn half a unit wider on each
        // side than HeartOutline, from x 2 to 22, to keep the two close in size.
        QPainterPath h;
        h.moveTo(12, 20.5);
        h.cubicTo(4, 14.5, 2, 11, 2, 8.3);
        h.cubicTo(2, 5.3, 4.5, 3.3, 7.2, 3.3);
        h.cubicTo(9.2, 3.3, 11, 4.5, 12, 6.3);
        h.cubicTo(13, 4.5, 14.8, 3.3, 16.8, 3.3);
        h.cubicTo(19.5, 3.3, 22, 5.3, 22, 8.3);
        h.cubicTo(22, 11, 20, 14.5, 12, 20.5);
        fill(p, h, c);
        break;
    }
    case AppIcon::Trophy: {
        QPainterPath cup;
        cup.moveTo(7, 4);
        cup.lineTo(17, 4);
        cup.lineTo(17, 9);
        cup.cubicTo(17, 12, 14.8, 14, 12, 14);
        cup.cubicTo(9.2, 14, 7, 12, 7, 9);
        cup.closeSubpath();
        fill(p, cup, c);
        stroke(p, polyline({{7, 6}, {4, 6}, {4, 8}}), c, 1.6);
        stroke(p, polyline({{17, 6}, {20, 6}, {20, 8}}), c, 1.6);
        QPainterPath leftEar;
        leftEar.moveTo(4, 8);
        // The curve picks up at (4, 8), where the handle's straight part stops, and ends at about
        // the edge of the cup. The right handle is its mirror image at 24 - x.
        leftEar.cubicTo(4, 10, 5.5, 11, 7.3, 11);
        stroke(p, leftEar, c, 1.6);
        QPainterPath rightEar;
        rightEar.moveTo(20, 8);
        rightEar.cubicTo(20, 10, 18.5, 11, 16.7, 11);
        stroke(p, rightEar, c, 1.6);
        // The stem starts at 13.5, half a unit inside the cup that ends at 14, so antialiasing
        // leaves no hairline between them. It ends at 17.5, where the base begins.
        fill(p, roundedRect(11, 13.5, 2, 4, 0.5), c);
        fill(p, roundedRect(8, 17.5, 8, 2.5, 1), c);
        break;
    }
    case AppIcon::Tune: {
        for (double y : {6.0, 12.0, 18.0})
            stroke(p, polyline({{3.5, y}, {20.5, y}}), c, 1.8);
        // Each knob is 5 units high and centred on its track: 3.5 + 2.5 = 6, 9.5 + 2.5 = 12 and
        // 15.5 + 2.5 = 18. The x positions differ just to show three settings.
        fill(p, roundedRect(13, 3.5, 3, 5, 1), c);
        fill(p, roundedRect(6.5, 9.5, 3, 5, 1), c);
        fill(p, roundedRect(15, 15.5, 3, 5, 1), c);
        break;
    }
    case AppIcon::HourglassEmpty: {
        stroke(p, polyline({{6, 3.5}, {18, 3.5}}), c);
        stroke(p, polyline({{6, 20.5}, {18, 20.5}}), c);
        QPainterPath glass;
        glass.moveTo(7.5, 3.5);
        glass.cubicTo(7.5, 9, 12, 10, 12, 12);
        glass.cubicTo(12, 14, 7.5, 15, 7.5, 20.5);
        glass.moveTo(16.5, 3.5);
        glass.cubicTo(16.5, 9, 12, 10, 12, 12);
        glass.cubicTo(12, 14, 16.5, 15, 16.5, 20.5);
        stroke(p, glass, c, 1.8);
        break;
    }
    // The three levels share the speaker body. Off gets a cross, down gets one wave, and up adds a
    // second, wider wave as another subpath, so one stroke call draws both.
    case AppIcon::VolumeOff:
    case AppIcon::VolumeDown:
    case AppIcon::VolumeUp: {
        fill(p, polyline({{3.5, 9}, {7.5, 9}, {12.5, 4.5}, {12.5, 19.5}, {7.5, 15}, {3.5, 15}}, true), c);
        if (icon == AppIcon::VolumeOff) {
            stroke(p, polyline({{15.5, 9}, {21, 15}}), c, 1.8);
            stroke(p, polyline({{21, 9}, {15.5, 15}}), c, 1.8);
        } else {
            QPainterPath wave;
            wave.moveTo(15, 9);
            wave.cubicTo(16.6, 10.5, 16.6, 13.5, 15, 15);
            if (icon == AppIcon::VolumeUp) {
                wave.moveTo(17.5, 6);
                wave.cubicTo(21, 9, 21, 15, 17.5, 18);
            }
            stroke(p, wave, c, 1.8);
        }
        break;
    }
    case AppIcon::Rain: {
        QPainterPath cloud;
        cloud.addEllipse(QPointF(9, 9.5), 4.5, 4);
        cloud.addEllipse(QPointF(14.5, 8), 5, 4.8);
        cloud.addRoundedRect(QRectF(4, 9, 16, 5), 2.5, 2.5);
        // The cloud is built from three overlapping shapes. Paths fill by the odd-even rule by
        // default, which would leave holes where two of them overlap; simplified() merges them
        // into one outline first.
        fill(p, cloud.simplified(), c);
        for (double x : {7.5, 12.0, 16.5})
            stroke(p, polyline({{x, 16.5}, {x - 1.2, 20}}), c, 1.8);
        break;
    }
    case AppIcon::Forest: {
        fill(p, polyline({{12, 2.5}, {17.5, 10}, {15, 10}, {19.5, 16}, {4.5, 16}, {9, 10}, {6.5, 10}}, true), c);
        // The trunk starts at 15.5, half a unit inside the crown that ends at 16, to avoid a
        // visible seam.
        fill(p, roundedRect(10.8, 15.5, 2.4, 5.5, 0.6), c);
        break;
    }
    case AppIcon::WaterDrop: {
        QPainterPath drop;
        drop.moveTo(12, 3);
        drop.cubicTo(15, 7.5, 18.5, 11, 18.5, 14.5);
        drop.cubicTo(18.5, 18.3, 15.5, 21, 12, 21);
        drop.cubicTo(8.5, 21, 5.5, 18.3, 5.5, 14.5);
        drop.cubicTo(5.5, 11, 9, 7.5, 12, 3);
        fill(p, drop, c);
        break;
    }
    case AppIcon::Warning: {
        QPainterPath tri = polyline({{12, 3}, {22, 20.5}, {2, 20.5}}, true);
        // The exclamation mark is subtracted from the triangle, so the ground shows through it and
        // no second colour is needed. Its bar ends at 15.5 and its dot starts at 17.8 - 1.1 =
        // 16.7, which keeps the two parts separate.
        QPainterPath mark;
        mark.addRoundedRect(QRectF(11, 9, 2, 6.5), 1, 1);
        mark.addEllipse(QPointF(12, 17.8), 1.1, 1.1);
        fill(p, tri.subtracted(mark), c);
        break;
    }
    case AppIcon::ArrowDown:
        stroke(p, polyline({{6.5, 9.5}, {12, 15}, {17.5, 9.5}}), c, 2.2);
        break;
    case AppIcon::ArrowUp:
        stroke(p, polyline({{6.5, 14.5}, {12, 9}, {17.5, 14.5}}), c, 2.2);
        break;
    case AppIcon::Mic:
    case AppIcon::MicOff: {
        // Capsule, cradle and stand.
        fill(p, roundedRect(9, 2.5, 6, 11.5, 3), c);
        QPainterPath cradle;
        cradle.moveTo(5.5, 11);
        cradle.cubicTo(5.5, 15, 8.5, 17.5, 12, 17.5);
        cradle.cubicTo(15.5, 17.5, 18.5, 15, 18.5, 11);
        stroke(p, cradle, c, 1.8);
        stroke(p, polyline({{12, 17.5}, {12, 21}}), c, 1.8);
        stroke(p, polyline({{8.5, 21}, {15.5, 21}}), c, 1.8);
        if (icon == AppIcon::MicOff)
            stroke(p, polyline({{4, 3.5}, {20, 20.5}}), c, 2.0);
        break;
    }
    case AppIcon::Keyboard: {
        stroke(p, roundedRect(2.5, 6, 19, 12.5, 2), c, 1.6);
        // Keys are 1.8 units wide on a 3 unit pitch. The columns start at x 5, 8, 11, 14 and 17,
        // so the last ends at 18.8, inside the frame's right edge at 21.5. The space bar at y 14.5
        // continues the row pitch after 8.5 and 11.5.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col)
                fill(p, roundedRect(5 + col * 3, 8.5 + row * 3, 1.8, 1.8, 0.3), c);
        fill(p, roundedRect(7.5, 14.5, 9, 1.8, 0.6), c);
        break;
    }
    case AppIcon::Phone: {
        QPainterPath h;
        h.moveTo(6.6, 10.8);
        h.cubicTo(8, 13.6, 10.4, 16, 13.2, 17.4);
        h.lineTo(15.4, 15.2);
        h.cubicTo(15.7, 14.9, 16.1, 14.8, 16.4, 15);
        h.cubicTo(17.5, 15.4, 18.7, 15.6, 20, 15.6);
        h.cubicTo(20.6, 15.6, 21, 16, 21, 16.6);
        h.lineTo(21, 20);
        h.cubicTo(21, 20.6, 20.6, 21, 20, 21);
        h.cubicTo(10.6, 21, 3, 13.4, 3, 4);
        h.cubicTo(3, 3.4, 3.4, 3, 4, 3);
        h.lineTo(7.5, 3);
        h.cubicTo(8.1, 3, 8.5, 3.4, 8.5, 4);
        h.cubicTo(8.5, 5.3, 8.7, 6.5, 9.1, 7.6);
        h.cubicTo(9.2, 7.9, 9.1, 8.3, 8.9, 8.6);
        // Closing draws the final straight edge from (8.9, 8.6) back to (6.6, 10.8), the inner
        // side of the handset.
        h.closeSubpath();
        fill(p, h, c);
        break;
    }
    case AppIcon::CallEnd: {
        QPainterPath h;
        // The outline is symmetrical about x 12: the left end at 2.4 matches the right one at
        // 21.6, and so on. Change points in pairs, with x and 24 - x, or the handset will look
        // tilted.
        h.moveTo(12, 9);
        h.cubicTo(8.4, 9, 5.1, 10.1, 2.4, 12.1);
        h.cubicTo(2, 12.4, 1.9, 13, 2.2, 13.4);
        h.lineTo(4.3, 15.8);
        h.cubicTo(4.6, 16.2, 5.2, 16.3, 5.6, 16);
        h.lineTo(8, 14.6);
        h.cubicTo(8.4, 14.4, 8.6, 14, 8.6, 13.6);
        h.lineTo(8.6, 11.6);
        h.cubicTo(9.7, 11.3, 10.8, 11.1, 12, 11.1);
        h.cubicTo(13.2, 11.1, 14.3, 11.3, 15.4, 11.6);
        h.lineTo(15.4, 13.6);
        h.cubicTo(15.4, 14, 15.6, 14.4, 16, 14.6);
        h.lineTo(18.4, 16);
        h.cubicTo(18.8, 16.3, 19.4, 16.2, 19.7, 15.8);
        h.lineTo(21.8, 13.4);
        h.cubicTo(22.1, 13, 22, 12.4, 21.6, 12.1);
        h.cubicTo(18.9, 10.1, 15.6, 9, 12, 9);
        h.closeSubpath();
        fill(p, h, c);
        break;
    }
    case AppIcon::Key: {
        stroke(p, circle(8, 12, 4.2), c, 2.0);
        stroke(p, polyline({{12.2, 12}, {21, 12}}), c, 2.0);
        stroke(p, polyline({{17.5, 12}, {17.5, 15.5}}), c, 2.0);
        stroke(p, polyline({{20.5, 12}, {20.5, 14.5}}), c, 2.0);
        break;
    }
    case AppIcon::FormatQuote: {
        // Both quote marks are built relative to x, the left edge of the round head. Shifting a
        // mark needs a change to its loop value alone.
        for (double x : {4.0, 13.0}) {
            fill(p, circle(x + 3, 10, 3), c);
            QPainterPath tail;
            tail.moveTo(x + 5.8, 11);
            tail.cubicTo(x + 5.6, 14.5, x + 3.5, 17, x + 0.8, 18);
            stroke(p, tail, c, 2.0);
        }
        break;
    }
    case AppIcon::Refresh: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        // Unlike the arc in Replay, this one has a positive sweep and runs anticlockwise, from 60
        // degrees at the upper right round to 360, the rightmost point. The gap is the 60 degrees
        // between them, and the arrowhead covers the starting end near (15.5, 5.9).
        arc.arcTo(QRectF(5, 5, 14, 14), 60, 300);
        stroke(p, arc, c, 2.0);
        fill(p, polyline({{14.5, 2.8}, {19.6, 5.4}, {15.2, 9.2}}, true), c);
        break;
    }
    case AppIcon::Send:
        stroke(p, polyline({{12, 19.5}, {12, 5}}), c, 2.4);
        stroke(p, polyline({{6, 11}, {12, 5}, {18, 11}}), c, 2.4);
        break;
    case AppIcon::Search:
        stroke(p, circle(10, 10, 6), c, 2.0);
        // The handle starts just outside the lens: at 45 degrees the circle reaches 10 + 6 *
        // 0.707, about 14.24, so 14.5 meets its stroke without entering the glass.
        stroke(p, polyline({{14.5, 14.5}, {20, 20}}), c, 2.2);
        break;
    case AppIcon::SearchOff:
        stroke(p, circle(10, 10, 6), c, 2.0);
        stroke(p, polyline({{14.5, 14.5}, {20, 20}}), c, 2.2);
        stroke(p, polyline({{7.5, 7.5}, {12.5, 12.5}}), c, 1.8);
        stroke(p, polyline({{12.5, 7.5}, {7.5, 12.5}}), c, 1.8);
        break;
    case AppIcon::ArrowBack:
        stroke(p, polyline({{19.5, 12}, {4.5, 12}}), c, 2.2);
        stroke(p, polyline({{11, 5.5}, {4.5, 12}, {11, 18.5}}), c, 2.2);
        break;
    case AppIcon::ChevronLeft:
        stroke(p, polyline({{14.5, 6}, {8.5, 12}, {14.5, 18}}), c, 2.2);
        break;
    case AppIcon::CancelOutline:
        stroke(p, circle(12, 12, 9), c);
        stroke(p, polyline({{8.8, 8.8}, {15.2, 15.2}}), c, 2.0);
        stroke(p, polyline({{15.2, 8.8}, {8.8, 15.2}}), c, 2.0);
        break;
    case AppIcon::Cancel: {
        QPainterPath cross = polyline({{8.8, 8.8}, {15.2, 15.2}});
        // Both diagonals go into one path as separate subpaths, so a single cutOut call removes
        // the whole cross from the disc.
        cross.addPath(polyline({{15.2, 8.8}, {8.8, 15.2}}));
        fill(p, cutOut(circle(12, 12, 9.5), cross, 2.0), c);
        break;
    }
    case AppIcon::CheckCircle:
        fill(p, cutOut(circle(12, 12, 9.5), polyline({{7.8, 12.3}, {10.7, 15.2}, {16.4, 9.2}}), 2.2), c);
        break;
    case AppIcon::PieChartOutline: {
        stroke(p, circle(12, 12, 9), c, 1.8);
        stroke(p, polyline({{12, 3}, {12, 12}, {21, 12}}), c, 1.8);
        break;
    }
    case AppIcon::Fire: {
        QPainterPath f;
        f.moveTo(12, 21.5);
        f.cubicTo(7.5, 21.5, 5, 18.5, 5, 15);
        f.cubicTo(5, 11, 8.5, 9, 9, 4.5);
        f.cubicTo(12, 6.5, 13.5, 9, 13, 11.5);
        f.cubicTo(14.5, 11, 15.5, 9.5, 15.5, 8);
        f.cubicTo(18, 10, 19, 12.5, 19, 15);
        f.cubicTo(19, 18.5, 16.5, 21.5, 12, 21.5);
        stroke(p, f, c, 1.8);
        break;
    }
    case AppIcon::EventBusy:
        stroke(p, calendar(), c, 1.8);
        stroke(p, polyline({{9.5, 12.5}, {14.5, 17.5}}), c, 1.6);
        stroke(p, polyline({{14.5, 12.5}, {9.5, 17.5}}), c, 1.6);
        break;
    case AppIcon::TouchApp: {
        stroke(p, circle(10, 7, 3.5), c, 1.4);
        QPainterPath hand;
        hand.moveTo(8.5, 21);
        hand.lineTo(5.5, 16.5);
        hand.lineTo(6.5, 15.5);
        hand.lineTo(8.5, 16.5);
        hand.lineTo(8.5, 7.5);
        hand.cubicTo(8.5, 6, 11.5, 6, 11.5, 7.5);
        hand.lineTo(11.5, 12);
        hand.lineTo(16.5, 13);
        hand.cubicTo(18, 13.3, 18.8, 14.5, 18.5, 16);
        hand.lineTo(17.5, 21);
        stroke(p, hand, c, 1.6);
        break;
    }
    case AppIcon::Psychology: {
        QPainterPath head;
        head.moveTo(7, 21);
        head.lineTo(7, 16.5);
        head.cubicTo(4.5, 14.5, 3.5, 12, 4, 9.5);
        head.cubicTo(5, 5, 8.5, 3, 12.5, 3);
        head.cubicTo(17, 3, 20, 6.5, 19.5, 10.5);
        head.lineTo(21, 13.5);
        head.lineTo(19, 14);
        head.lineTo(19, 17);
        head.lineTo(15.5, 17);
        head.lineTo(15.5, 21);
        stroke(p, head, c, 1.7);
        stroke(p, circle(12.5, 9.5, 2.3), c, 1.5);
        // Six teeth, 60 degrees apart, run from radius 2.4 to 3.6 around the ring's centre. The
        // first goes from (14.9, 9.5) to (16.1, 9.5). Starting at 2.4, within the stroke of the
        // 2.3 ring, makes them look attached. The angle is computed in double because i is
        // multiplied by M_PI before the division.
        for (int i = 0; i < 6; ++i) {
            const double a = i * M_PI / 3;
            stroke(p,
                   polyline({{12.5 + 2.4 * std::cos(a), 9.5 + 2.4 * std::sin(a)},
                             {12.5 + 3.6 * std::cos(a), 9.5 + 3.6 * std::sin(a)}}),
                   c, 1.4);
        }
        break;
    }
    case AppIcon::Bubbles:
        stroke(p, polyline({{3.5, 4}, {15.5, 4}, {15.5, 13}, {8, 13}, {4.5, 16}, {4.5, 13}, {3.5, 13}}, true), c, 1.7);
        stroke(p, polyline({{18, 8}, {20.5, 8}, {20.5, 17}, {19.5, 17}, {19.5, 20}, {16, 17}, {9, 17}, {9, 15.5}}), c,
               1.7);
        break;
    case AppIcon::Star: {
        QPainterPath s;
        // Ten corners, 36 degrees apart, alternate between the outer radius 9.5 and the inner
        // radius 4. Starting at -90 degrees puts the first tip at the top, at (12, 3), and the
        // next corner falls at about (14.4, 9.3). The centre is at 12.5 because the lower tips
        // reach only to about 20.2, so the star would otherwise look too high.
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 9.5 : 4.0;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            if (i == 0)
                s.moveTo(pt);
            else
                s.lineTo(pt);
        }
        s.closeSubpath();
        fill(p, s, c);
        break;
    }
    case AppIcon::InfoOutline:
        stroke(p, circle(12, 12, 8.5), c, 1.8);
        stroke(p, polyline({{12, 11}, {12, 16.5}}), c, 2.0);
        fill(p, circle(12, 7.8, 1.2), c);
        break;
    case AppIcon::Lightbulb: {
        QPainterPath bulb;
        bulb.moveTo(9, 17);
        bulb.lineTo(9, 14.5);
        bulb.cubicTo(6.5, 13, 5.5, 11, 5.5, 9);
        bulb.cubicTo(5.5, 5.5, 8.5, 3, 12, 3);
        bulb.cubicTo(15.5, 3, 18.5, 5.5, 18.5, 9);
        bulb.cubicTo(18.5, 11, 17.5, 13, 15, 14.5);
        bulb.lineTo(15, 17);
        bulb.closeSubpath();
        stroke(p, bulb, c, 1.7);
        stroke(p, polyline({{9.5, 20.5}, {14.5, 20.5}}), c, 1.8);
        break;
    }
    case AppIcon::Schedule:
        stroke(p, circle(12, 12, 8.5), c, 1.8);
        stroke(p, polyline({{12, 7}, {12, 12}, {15.5, 14}}), c, 1.8);
        break;
    case AppIcon::Sun: {
        fill(p, circle(12, 12, 4.2), c);
        // Eight rays, 45 degrees apart, run from radius 6.8 to 9. The round caps add 0.9 at each
        // end, so 6.8 - 0.9 - 4.2 = 1.7 units stay clear between disc and ray.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            stroke(p,
                   polyline({{12 + 6.8 * std::cos(a), 12 + 6.8 * std::sin(a)},
                             {12 + 9 * std::cos(a), 12 + 9 * std::sin(a)}}),
                   c, 1.8);
        }
        break;
    }
    case AppIcon::Moon: {
        QPainterPath outer = circle(12, 12, 8.5);
        // The crescent is what remains of the disc after a smaller circle, shifted to the upper
        // right, is taken away. The centres are about 6 units apart, so the crescent is thickest
        // at the lower left, at roughly 7.5 units. Shifting the second circle further out makes
        // the moon fuller.
        fill(p, outer.subtracted(circle(16.5, 8, 7)), c);
        break;
    }
    case AppIcon::BrightnessAuto: {
        stroke(p, circle(12, 12, 8.5), c, 1.8);
        QPainterPath half;
        half.moveTo(12, 3.5);
        // The path already stands at the top of the circle, which is the arc's 90 degree start, so
        // no connecting line appears. The sweep of 180 goes anticlockwise down the left side, and
        // closing adds the vertical diameter, which leaves the left half filled.
        half.arcTo(QRectF(3.5, 3.5, 17, 17), 90, 180);
        half.closeSubpath();
        fill(p, half, c);
        break;
    }
    case AppIcon::Globe: {
        stroke(p, circle(12, 12, 8.5), c, 1.7);
        QPainterPath meridian;
        meridian.addEllipse(QRectF(8, 3.5, 8, 17));
        stroke(p, meridian, c, 1.5);
        stroke(p, polyline({{3.5, 12}, {20.5, 12}}), c, 1.5);
        // The parallels stop close to the rim: 4.5 units above or below the centre, the circle of
        // radius 8.5 is about 7.2 units wide on each side, from 4.8 to 19.2.
        stroke(p, polyline({{5, 7.5}, {19, 7.5}}), c, 1.3);
        stroke(p, polyline({{5, 16.5}, {19, 16.5}}), c, 1.3);
        break;
    }
    case AppIcon::ScreenRotation: {
        p.save();
        // Translating before rotating makes the phone turn about the centre of the grid, which is
        // why its rectangle is given around (0, 0). The restore has to come before the two arcs,
        // because those use plain grid coordinates again.
        p.translate(12, 12);
        p.rotate(-45);
        stroke(p, roundedRect(-4, -8, 8, 16, 1.5), c, 1.7);
        p.restore();
        QPainterPath a1;
        a1.moveTo(3, 9);
        a1.cubicTo(3, 5, 6, 3, 9, 3);
        stroke(p, a1, c, 1.5);
        QPainterPath a2;
        a2.moveTo(21, 15);
        a2.cubicTo(21, 19, 18, 21, 15, 21);
        stroke(p, a2, c, 1.5);
        break;
    }
    case AppIcon::Vibration:
        stroke(p, roundedRect(8, 4, 8, 16, 1.5), c, 1.7);
        stroke(p, polyline({{5, 8}, {5, 16}}), c, 1.6);
        stroke(p, polyline({{2.5, 10}, {2.5, 14}}), c, 1.6);
        stroke(p, polyline({{19, 8}, {19, 16}}), c, 1.6);
        stroke(p, polyline({{21.5, 10}, {21.5, 14}}), c, 1.6);
        break;
    case AppIcon::Speed: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(3.5, 5, 17, 17), 200);
        // The sweep goes clockwise over the top from 200 to -20 degrees, so both ends sit 20
        // degrees below the horizontal and the dial stays open at the bottom. The needle and hub
        // start at (12, 13.5), the centre of the arc's rectangle, and must follow it if it moves.
        arc.arcTo(QRectF(3.5, 5, 17, 17), 200, -220);
        stroke(p, arc, c, 1.8);
        stroke(p, polyline({{12, 13.5}, {16.5, 9}}), c, 2.0);
        fill(p, circle(12, 13.5, 1.6), c);
        break;
    }
    case AppIcon::Balance:
        stroke(p, polyline({{12, 4}, {12, 20}}), c, 1.7);
        stroke(p, polyline({{8, 20}, {16, 20}}), c, 1.7);
        stroke(p, polyline({{4.5, 7}, {19.5, 7}}), c, 1.7);
        // The pan is closed by repeating its first point, the end of the beam, so it hangs from
        // there. Moving the beam means moving both the first and the last point.
        stroke(p, polyline({{4.5, 7}, {2.5, 13}, {6.5, 13}, {4.5, 7}}), c, 1.4);
        stroke(p, polyline({{19.5, 7}, {17.5, 13}, {21.5, 13}, {19.5, 7}}), c, 1.4);
        break;
    case AppIcon::Meditation:
        fill(p, circle(12, 5.5, 2.3), c);
        stroke(p, polyline({{12, 9}, {12, 14}}), c, 2.0);
        stroke(p, polyline({{5, 11}, {9, 12.5}, {12, 10.5}, {15, 12.5}, {19, 11}}), c, 1.7);
        stroke(p, polyline({{4.5, 18.5}, {9, 15.5}, {12, 16.5}, {15, 15.5}, {19.5, 18.5}}), c, 1.8);
        break;
    case AppIcon::Edit:
        stroke(p, polyline({{4, 20}, {4.8, 16}, {15.5, 5.3}, {18.7, 8.5}, {8, 19.2}}, true), c, 1.7);
        stroke(p, polyline({{13.5, 7.3}, {16.7, 10.5}}), c, 1.5);
        break;
    case AppIcon::Logout:
        stroke(p, polyline({{10, 4}, {4.5, 4}, {4.5, 20}, {10, 20}}), c, 1.8);
        stroke(p, polyline({{9.5, 12}, {20, 12}}), c, 1.8);
        stroke(p, polyline({{16, 8}, {20, 12}, {16, 16}}), c, 1.8);
        break;
    case AppIcon::Mail:
        stroke(p, roundedRect(3, 5.5, 18, 13, 1.5), c, 1.7);
        stroke(p, polyline({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}), c, 1.6);
        break;
    case AppIcon::Info:
        stroke(p, circle(12, 12, 8.5), c, 1.7);
        stroke(p, polyline({{12, 11}, {12, 16.5}}), c, 2.0);
        fill(p, circle(12, 7.8, 1.2), c);
        break;
    case AppIcon::BugReport:
        stroke(p, roundedRect(7.5, 8, 9, 12, 4.5), c, 1.7);
        stroke(p, polyline({{9, 8.5}, {9, 6.5}, {15, 6.5}, {15, 8.5}}), c, 1.5);
        stroke(p, polyline({{4, 11}, {7.5, 12}}), c, 1.5);
        stroke(p, polyline({{20, 11}, {16.5, 12}}), c, 1.5);
        stroke(p, polyline({{4, 17}, {7.5, 16}}), c, 1.5);
        stroke(p, polyline({{20, 17}, {16.5, 16}}), c, 1.5);
        stroke(p, polyline({{12, 11}, {12, 18}}), c, 1.3);
        break;
    case AppIcon::BrokenImage:
        stroke(p, polyline({{3.5, 4}, {20.5, 4}, {20.5, 11}, {17, 13.5}, {13.5, 10.5}, {10, 13.5}, {3.5, 8.5}}, true),
               c, 1.6);
        // The torn edge follows that of the upper piece, shifted down by 4.5 units at its inner
        // corners, for example from (13.5, 10.5) to (13.5, 15). Keeping the two zigzags parallel
        // is what makes the gap read as a tear.
        stroke(p, polyline({{3.5, 13.5}, {10, 18}, {13.5, 15}, {17, 18}, {20.5, 15.5}, {20.5, 20}, {3.5, 20}}, true), c,
               1.6);
        break;
    case AppIcon::ContentCopy:
        stroke(p, roundedRect(8, 7, 11.5, 13.5, 1.5), c, 1.7);
        stroke(p, polyline({{5, 16.5}, {5, 3.5}, {15.5, 3.5}}), c, 1.7);
        break;
    case AppIcon::CheckCircleFilled: {
        QPainterPath disc = circle(12, 12, 9.5);
        // These are the same steps as in cutOut(), with a tick 2.4 wide, a little heavier than the
        // one in CheckCircle.
        QPainterPathStroker stroker;
        stroker.setWidth(2.4);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        fill(p, disc.subtracted(stroker.createStroke(polyline({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}))), c);
        break;
    }
    }
}

} // namespace

// Moving to the box corner comes before scaling, so the offset itself is not scaled. For a box at
// (10, 20) of 48 by 48 the factor is 2, and grid point (12, 12) lands on (34, 44). The axes scale
// separately, so a box that is not square stretches the icon and its strokes. Save and restore
// keep the caller's transform and render hints as they were.
void AppIcons::paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    draw(p, icon, color);
    p.restore();
}

// The size is in logical pixels: 24 at a ratio of 2 gives a 48 by 48 pixel image that still lays
// out as 24. QPixmapCache belongs to the main thread, so call this from there.
QPixmap AppIcons::pixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    // Every card of a list asks for the same few icons: each is drawn once and shared.
    const QString key =
        QStringLiteral("vorlo-icon:%1:%2:%3:%4").arg(int(icon)).arg(color.rgba(), 0, 16).arg(size).arg(devicePixelRatio);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap(QSize(size, size) * devicePixelRatio);
    // With the ratio set before painting starts, the painter works in logical units, and the box
    // below can use the plain size.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it must be cleared before anything is blended onto
    // it.
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache and
        // returned; a pixmap should not be copied while it is still being painted on.
        QPainter p(&pm);
        paint(p, icon, QRectF(0, 0, size, size), color);
    }
    // The cache may evict entries when it is full, which costs nothing but a redraw at the next
    // request.
    QPixmapCache::insert(key, pm);
    return pm;
}

// The icon holds a single pixmap in a fixed colour, so a change of colour needs a new icon. The
// pixel ratio is left to its default argument.
QIcon AppIcons::icon(AppIcon icon, const QColor &color, int size) { return QIcon(pixmap(icon, color, size)); }

// A missing file and a failed decode both end in a null image, so the caller can test for either
// with isNull().
QImage AppIcons::bundledPng(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    QImageReader reader(path, "png");
    // With detection off, the reader uses the PNG format named above and does not go looking for
    // another decoder based on the file's contents.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace vorlo
