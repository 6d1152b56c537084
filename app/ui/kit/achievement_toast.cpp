/*
 * Builds the toast for an unlocked achievement and hands it to the root message host. The title is
 * looked up in the string table first, then cut to fit, while the full title is kept for the
 * accessible name. The host's own background is made transparent, so the pill painted by the
 * widget is what shows.
 */
#include "app/ui/kit/achievement_toast.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/soft_shadow.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/message_host.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlo {

// Fills lines greedily, measuring the remaining text each round. Empty text or a line count of
// zero gives an empty string.
QString elideToLines(const QString &text, const QFont &font, int width, int lines)
{
    const QFontMetrics fm(font);
    QString rest = text;
    QStringList out;
    while (!rest.isEmpty() && out.size() < lines) {
        // The last allowed line takes everything left and lets the elision shorten it; text that
        // already fits comes back from the elision unchanged.
        if (out.size() == lines - 1 || fm.horizontalAdvance(rest) <= width) {
            out << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The longest head that fits, broken at a space when there is one.
        int fit = 1;
        // Starting from one character guarantees progress even when the width is too small for a
        // single one; otherwise the loop would never end.
        while (fit < rest.size() && fm.horizontalAdvance(rest.left(fit + 1)) <= width)
            ++fit;
        // Looks one character past the fit, so a space right after it counts as a break. If ten
        // characters of "Early Bird Champion" fit, the space at 10 is found and the line is "Early
        // Bird", not just "Early". A space at position 0 is refused, as it would cut off nothing.
        const int space = int(rest.left(fit + 1).lastIndexOf(QLatin1Char(' ')));
        const int cut = space > 0 ? space : fit;
        out << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    return out.join(QLatin1Char('\n'));
}

// ---- AchievementToast -----------------------------------------------------------------

QString achievementTitle(const Achievement &achievement, const QString &language)
{
    const QString key = QStringLiteral("ach_") + achievement.id() + QStringLiteral("_title");
    const QString text = AppStrings::get(key, language);
    // Getting the key itself back is taken as a missing entry, and the achievement's own title
    // steps in.
    return text == key ? achievement.title() : text;
}

AchievementToast::AchievementToast(const Achievement &achievement, const QString &language, QWidget *parent)
    : QWidget(parent), title_(achievementTitle(achievement, language))
{
    setObjectName(QStringLiteral("AchievementToast"));
    const AppText t(language);
    platform::setAccessible(this, t.tr(QStringLiteral("achievement_unlocked")) + QStringLiteral(" ") + title_,
                            QAccessible::StaticText);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 24, 12);
    row->setSpacing(12);
    auto *badge = new AchievementBadge(achievement.icon(), 28, true, false, this);
    badge->setObjectName(QStringLiteral("achievementBadge"));
    QPalette bp = badge->palette();
    bp.setColor(QPalette::WindowText, AppTheme::lightTheme().snackBarText);
    badge->setPalette(bp);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new QLabel(t.tr(QStringLiteral("achievement_unlocked")), this);
    label->setObjectName(QStringLiteral("snackBarText")); // white on the dark pill in both themes
    QFont lf = AppTheme::font(10);
    lf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(lf);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, AppTheme::fade(AppTheme::lightTheme().snackBarText, 0.9));
    label->setPalette(lp);
    texts->addWidget(label);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("snackBarText"));
    title->setFont(AppTheme::font(15, QFont::Bold));
    // Plain text keeps a title with angle brackets from being read as markup.
    title->setTextFormat(Qt::PlainText);
    // Measured with the label's own font, so the font has to be set before this.
    title->setText(elideToLines(title_, title->font(), 220, 2)); // at most two lines
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, AppTheme::lightTheme().snackBarText);
    title->setPalette(tp);
    texts->addWidget(title);
    row->addLayout(texts);
}

void AchievementToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets the pill so the shadow has room inside the widget, with 8 below against 4 above. The
    // layout margins in the constructor count from the widget's edge, which leaves the content 14
    // from the pill's left end.
    const QRectF pill = QRectF(rect()).adjusted(6, 4, -6, -8);
    const ThemeData &t = AppTheme::of(this);
    paintSoftShadow(p, pill, 30, 10, 3, AppTheme::fade255(t.shade, 70));
    p.setPen(Qt::NoPen);
    p.setBrush(t.toastPill);
    p.drawRoundedRect(pill, 30, 30);
}

void showAchievementToast(const Achievement &achievement, const QString &language)
{
    platform::SnackBarOptions o;
    o.background = Qt::transparent;
    // The host calls this to build the content, so achievement and language are captured by value
    // and outlive the caller's references.
    o.content = [achievement, language] { return new AchievementToast(achievement, language); };
    platform::rootScaffoldMessengerKey.showSnackBar(achievementTitle(achievement, language),
                                                    platform::MessageHost::kDefaultDurationMs, o);
}

} // namespace vorlo
