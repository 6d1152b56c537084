/*
 * Feeds and draws the home screen widget. The provider reads the app group's preferences into a
 * single dated entry and wraps it in a timeline that asks for a reload later; the entry view then
 * picks the small or medium layout and paints that entry. Previews take fixed sample data and
 * never touch the store. Reading does not fail outward: a store or key that cannot be read leaves
 * a default, so there is always an entry to draw.
 */
#include "ios/VorloWidget/vorlo_home_widget.h"

#include "ios/VorloWidget/widget_style.h"

#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"

#include <QLocale>
#include <QPainterPath>
#include <QRegularExpression>

namespace vorlo::widget {

using namespace style;
using vorlo::platform::PreferencesStore;
using vorlo::platform::Timeline;
using vorlo::platform::TimelineReloadPolicy;
using vorlo::platform::WidgetFamily;

namespace {
constexpr double kMargin = 16;
constexpr double kRadius = 22;

void fillBackground(QPainter &p, const QRectF &rect, const HomePalette &pal)
{
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    p.fillPath(path, pal.background);
}

// A text key, or the default when it is absent or holds no text.
QString readText(const PreferencesStore &suite, const char *key, const QString &fallback)
{
    // readEntry passes a field's current value as the fallback, so a key that cannot be read
    // leaves that field as it was.
    try {
        return suite.getString(QString::fromLatin1(key)).value_or(fallback);
    } catch (const std::exception &) {
        return fallback;
    }
}
} // namespace

VorloHomeEntry VorloHomeEntry::sample(const QDateTime &date)
{
    VorloHomeEntry e;
    e.date = date;
    e.pendingCount = 3;
    e.nextTaskTitle = QStringLiteral("Review Design");
    e.nextTaskTime = QStringLiteral("14:00");
    return e;
}

// ---- provider ------------------------------------------------------------------------

VorloHomeEntry VorloHomeProvider::placeholder() const { return VorloHomeEntry::sample(vorlo::platform::Clock::now()); }

// Answers before returning, with the sample entry and not the stored values.
void VorloHomeProvider::getSnapshot(std::function<void(VorloHomeEntry)> completion) const { completion(placeholder()); }

void VorloHomeProvider::getTimeline(std::function<void(Timeline<VorloHomeEntry>)> completion) const
{
    VorloHomeEntry entry = readEntry();
    // Worked out before the entry is moved into the timeline, since its date may not be read after
    // the move. Counting from the entry's own date keeps the reload exactly kRefreshSecs after the
    // instant shown.
    const QDateTime next = entry.date.addSecs(kRefreshSecs);
    completion(Timeline<VorloHomeEntry>{{std::move(entry)}, TimelineReloadPolicy::after(next)});
}

VorloHomeEntry VorloHomeProvider::readEntry() const
{
    VorloHomeEntry e;
    // Set before anything can fail, because getTimeline derives the reload time from it even when
    // the store does not open.
    e.date = vorlo::platform::Clock::now();
    std::unique_ptr<PreferencesStore> suite;
    try {
        suite = PreferencesStore::openGroup(appGroupId);
    } catch (const std::exception &) {
        return e;
    }
    // Each key is read under its own guard, so one bad value does not cost the others.
    try {
        e.pendingCount = suite->getInt(QStringLiteral("pending_count")).value_or(0);
    } catch (const std::exception &) {
        e.pendingCount = 0;
    }
    e.nextTaskTitle = readText(*suite, "next_task_title", e.nextTaskTitle);
    e.nextTaskTime = readText(*suite, "next_task_time", e.nextTaskTime);
    e.labelPending = readText(*suite, "label_pending", e.labelPending);
    e.labelTasks = readText(*suite, "label_tasks", e.labelTasks);
    e.labelUpNext = readText(*suite, "label_up_next", e.labelUpNext);
    return e;
}

QSizeF VorloHomeWidget::size(WidgetFamily family)
{
    // Every family other than the small one gets the medium size.
    return family == WidgetFamily::SystemSmall ? QSizeF(170, 170) : QSizeF(364, 170);
}

// ---- views ---------------------------------------------------------------------------

void SmallView::paint(QPainter &p, const QRectF &rect, bool dark) const
{
    const HomePalette pal = dark ? HomePalette::dark() : HomePalette::light();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    fillBackground(p, rect, pal);
    const QRectF inner = rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    const QFont word = font(TextStyle::Caption, QFont::Bold);
    drawLines(p, {productWord()}, word, pal.gray, inner);

    const QFont count = systemFont(48, QFont::Bold, true);
    const QFont label = font(TextStyle::Caption2);
    const double labelH = lineHeight(label);
    const double countH = lineHeight(count);
    // The lower part is laid out from the bottom up: the label rests on the inner edge and the
    // count stands directly on the label, so a taller label font lifts the count.
    const double labelTop = inner.bottom() - labelH;
    drawLines(p, wrapText(entry_.labelPending, label, inner.width(), 1), label, pal.secondary,
              QRectF(inner.left(), labelTop, inner.width(), labelH));
    drawLines(p, {QString::number(entry_.pendingCount)}, count, countIsGrey() ? pal.gray : pal.primary,
              QRectF(inner.left(), labelTop - countH, inner.width(), countH));
    p.restore();
}

QString MediumView::dateText() const
{
    // The long date of the device's language without its weekday ("December 18, 2024").
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes out the four-letter weekday field and the separators after it: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy". The single d of the day number survives because four are needed to
    // match.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,，\\s]*")));
    return locale.toString(entry_.date.date(), format.trimmed());
}

MediumView::DateLayout MediumView::dateLayout(double width) const
{
    QFont f = font(TextStyle::Caption2, QFont::Bold);
    const QString text = dateText();
    // Text without a plain space offers no such place to wrap, so its font shrinks a pixel at a
    // time until it fits or reaches 7; text with spaces keeps its size and wraps. The loop needs a
    // font sized in pixels, as one sized in points reports -1 and would never shrink.
    if (!text.contains(u' ')) {
        while (f.pixelSize() > 7 && textWidth(text, f) > width)
            f.setPixelSize(f.pixelSize() - 1);
    }
    return {f, wrapText(text, f, width, 3)};
}

QStringList MediumView::titleLines(double width) const
{
    // Wrapped with the same Headline font that paint draws with; changing one alone would make the
    // measured widths wrong.
    return wrapText(entry_.nextTaskTitle, font(TextStyle::Headline), width, 2);
}

void MediumView::paint(QPainter &p, const QRectF &rect, bool dark) const
{
    const HomePalette pal = dark ? HomePalette::dark() : HomePalette::light();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    fillBackground(p, rect, pal);
    const QRectF inner = rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    // Left column, 80 wide.
    const QRectF left(inner.left(), inner.top(), kLeftColumnWidth, inner.height());
    // The lines come with the font they were measured in, which may have been shrunk, so both must
    // be used together.
    const DateLayout date = dateLayout(left.width());
    drawLines(p, date.lines, date.font, pal.gray, left);
    const QFont count = systemFont(36, QFont::Bold, true);
    const QFont label = font(TextStyle::Caption2);
    const double labelTop = left.bottom() - lineHeight(label);
    drawLines(p, wrapText(entry_.labelTasks, label, left.width(), 1), label, pal.secondary,
              QRectF(left.left(), labelTop, left.width(), lineHeight(label)));
    drawLines(p, {QString::number(entry_.pendingCount)}, count, pal.primary,
              QRectF(left.left(), labelTop - lineHeight(count), left.width(), lineHeight(count)));

    // Divider, with the standard margin above and below inside the (already inset) row.
    const double dividerX = left.right() + 8;
    // On a 364 by 170 rect at the origin the inner area spans x 16 to 348, the left column ends at
    // 96, the divider stands at 104 and the right column runs from 112, 236 wide.
    p.setPen(QPen(pal.divider, 0.5));
    p.drawLine(QPointF(dividerX, inner.top() + kMargin), QPointF(dividerX, inner.bottom() - kMargin));

    // Right column: heading, title (two lines at most), time row when there is a time.
    const QRectF right(dividerX + 8, inner.top(), inner.right() - dividerX - 8, inner.height());
    double y = right.top() + 4;
    const QFont heading = font(TextStyle::Caption2, QFont::ExtraBold); // heavy
    drawLines(p, wrapText(entry_.labelUpNext, heading, right.width(), 1), heading, pal.green,
              QRectF(right.left(), y, right.width(), lineHeight(heading)));
    y += lineHeight(heading) + 4;
    const QFont headline = font(TextStyle::Headline);
    // y moves on by what drawLines returns, so the time row's place follows from the title as
    // drawn and not from a fixed two lines.
    y += drawLines(p, titleLines(right.width()), headline, pal.primary,
                   QRectF(right.left(), y, right.width(), right.bottom() - y));
    if (showsTimeRow()) {
        y += 4;
        const QFont timeFont = font(TextStyle::Caption, QFont::Normal, true);
        const double h = lineHeight(timeFont);
        const double sym = 11;
        // The 11 unit symbol is centered on the text line's height; the time starts 15 to its
        // right and its wrap width is cut by the same 15, keeping it inside the column.
        drawSymbol(p, Symbol::Clock, QRectF(right.left(), y + (h - sym) / 2, sym, sym), pal.secondary);
        drawLines(p, wrapText(entry_.nextTaskTime, timeFont, right.width() - sym - 4, 1), timeFont, pal.secondary,
                  QRectF(right.left() + sym + 4, y, right.width() - sym - 4, h));
    }
    p.restore();
}

void VorloHomeWidgetEntryView::paint(QPainter &p, const QRectF &rect, bool dark) const
{
    // Both layouts receive the same entry, rect and color choice, so a new field has to be handled
    // in each view that should show it.
    if (showsSmall())
        SmallView(entry_).paint(p, rect, dark);
    else
        MediumView(entry_).paint(p, rect, dark);
}

} // namespace vorlo::widget
