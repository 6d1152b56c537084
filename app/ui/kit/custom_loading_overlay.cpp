/*
 * Draws a full-screen waiting view whose one moving part is a circle scaled by a looping
 * animation. The constructor picks a quote, stacks circle, message and quote between two stretches
 * and starts the animation, whose ticks write the circle's value and repaint it. The dark flag is
 * held twice, here for the background and in the circle for its colours, and event() sets both
 * together.
 */
#include "app/ui/kit/custom_loading_overlay.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/backdrop_blur.h"

#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vorlo {

namespace {

constexpr int kCircle = 120;
constexpr int kGlowBlur = 20;
constexpr int kPulseMs = 2000;

std::function<int()> &quotePicker()
{
    static std::function<int()> picker;
    return picker;
}

// The circle with its sparkles, scaled by the pulse; its glow was fixed when it was built.
class PulseCircle : public QWidget {
public:
    explicit PulseCircle(QWidget *parent) : QWidget(parent)
    {
        // 120 + 2 x 50 = 220: on each side twice the blur (40), plus 10 for the largest
        // glowSpread, so the blurred glow fades out before the widget's edge cuts it.
        const int side = kCircle + 2 * (kGlowBlur * 2 + 10);
        setFixedSize(side, side);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    double value = 0;      // the pulse now
    double glowSpread = 0; // 10 x the pulse when the view was built
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fg = AppTheme::of(dark).ink;
        const QColor bg = AppTheme::of(dark).onInk;
        // Blurring is too slow for every frame, so it runs on the first paint only; later frames
        // scale the finished image. The first paint comes after Polish, so dark is set by then.
        if (glow_.isNull()) {
            QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            QPainter gp(&shape);
            gp.setRenderHint(QPainter::Antialiasing);
            QColor g = fg;
            g.setAlphaF(0.2f);
            gp.setPen(Qt::NoPen);
            gp.setBrush(g);
            const double r = kCircle / 2.0 + glowSpread;
            gp.drawEllipse(QPointF(width() / 2.0, height() / 2.0), r, r);
            gp.end();
            glow_ = platform::gaussianBlur(shape, kGlowBlur / 2.0);
        }
        // The 120 circle is drawn 114 wide at value 0 and 126 at value 1; glow and icon share the
        // transform and grow with it.
        const double s = 0.95 + 0.1 * value;
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(s, s);
        p.drawImage(QPointF(-width() / 2.0, -height() / 2.0), glow_);
        p.setPen(Qt::NoPen);
        p.setBrush(fg);
        p.drawEllipse(QPointF(0, 0), kCircle / 2.0, kCircle / 2.0);
        AppIcons::paint(p, AppIcon::Sparkles, QRectF(-24, -24, 48, 48), bg);
    }

private:
    QImage glow_;
};

} // namespace

void CustomLoadingOverlay::setQuotePicker(std::function<int()> picker) { quotePicker() = std::move(picker); }

CustomLoadingOverlay::CustomLoadingOverlay(platform::ProviderContainer &container, const QString &message,
                                           QWidget *parent)
    : Screen(container, message, parent), pulse_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("CustomLoadingOverlay"));
    // The first call fetches the stored function, the second runs it. Its number is clamped, so 7
    // gives quote_3 and 0 gives quote_1; bounded(1, 4) leaves out the 4.
    const int n = quotePicker() ? std::clamp(quotePicker()(), 1, 3) : int(QRandomGenerator::global()->bounded(1, 4));
    quoteKey_ = QStringLiteral("quote_%1").arg(n);
    const QString language = read(localeProvider);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    circle_ = new PulseCircle(this);
    platform::setAccessible(circle_, message, QAccessible::Animation);
    layout->addWidget(circle_, 0, Qt::AlignHCenter);
    // The glow reaches beyond the circle; the 48 points of space are counted from the circle.
    const int glowPad = (circle_->height() - kCircle) / 2;
    layout->addSpacing(48 - glowPad);

    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("LoadingMessage"));
    QFont mf = AppTheme::font(18, QFont::Bold);
    mf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    message_->setFont(mf);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    layout->addSpacing(16);

    quote_ = new QLabel(QLatin1Char('"') + AppStrings::get(quoteKey_, language) + QLatin1Char('"'), this);
    quote_->setObjectName(QStringLiteral("LoadingQuote"));
    AppTheme::setRole(quote_, StyleRole::Secondary);
    QFont qf = AppTheme::font(14);
    qf.setItalic(true);
    quote_->setFont(qf);
    quote_->setAlignment(Qt::AlignCenter);
    quote_->setWordWrap(true);
    quote_->setContentsMargins(40, 0, 40, 0);
    layout->addWidget(quote_);
    layout->addStretch();
    layout->addSpacing(glowPad); // keeps the group centred

    // 0 -> 1 in 2 s, back in 2 s, without end.
    pulse_->setStartValue(0.0);
    // Start and end are equal, so the loop restarts without a jump. One round lasts 4000 ms: 0.5
    // at 1000, 1.0 at 2000, 0.5 again at 3000.
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.0);
    pulse_->setDuration(2 * kPulseMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, circle_, [this](const QVariant &v) {
        auto *c = static_cast<PulseCircle *>(circle_);
        c->value = v.toDouble();
        c->update();
    });
    pulse_->start();
    refreshNow();
}

// The animation is a child and would outlive this body; stopping it here ends the endless loop
// while the circle its ticks write to still exists.
CustomLoadingOverlay::~CustomLoadingOverlay() { pulse_->stop(); }

// The cast holds because the constructor puts nothing but a PulseCircle in circle_; that type is
// local to this file, so the header can only name a QWidget.
double CustomLoadingOverlay::pulse() const { return static_cast<PulseCircle *>(circle_)->value; }

bool CustomLoadingOverlay::event(QEvent *e)
{
    // Polish comes before the first show; the other two cover a theme change and a move under a
    // parent with another theme.
    if (e->type() == QEvent::Polish || e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange) {
        dark_ = AppTheme::isDarkAt(this);
        static_cast<PulseCircle *>(circle_)->dark = dark_;
        circle_->update();
    }
    return Screen::event(e);
}

void CustomLoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppTheme::of(dark_).background);
}

} // namespace vorlo
