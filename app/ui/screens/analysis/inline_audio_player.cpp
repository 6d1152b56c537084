/*
 * Plays one audio file in a timeline row, drawing its own tinted ground, progress bar and times
 * around a round button. The constructor starts the load, and from then on the player drives the
 * view: its stateChanged and positionChanged signals fill playing_ and position_, the finished
 * load fills duration_, and paintEvent and the accessible description read those fields. A press
 * goes the other way, through toggle() to the player, and shows on screen when the player reports
 * its new state.
 */
#include "app/ui/screens/analysis/inline_audio_player.h"

#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/future_watch.h"

#include <QAbstractButton>
#include <QPainter>

namespace vorlo {

namespace {

// A disc in the accent colour with a play or pause icon centred in it: 18 px of icon in 36 px of
// button leaves 9 on every side.
class RoundPlayButton : public QAbstractButton {
public:
    RoundPlayButton(const QColor &accent, QWidget *parent) : QAbstractButton(parent), accent_(accent)
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a mouse click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
    }
    // A plain flag: changing it repaints nothing, so whoever sets it must also call update(), as
    // the stateChanged handler does.
    bool showsPause = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accent_);
        p.drawEllipse(QRectF(rect()));
        const QColor ink = AppTheme::inkOnAccent(accent_);
        AppIcons::paint(p, showsPause ? AppIcon::Pause : AppIcon::Play, QRectF(9, 9, 18, 18), ink);
        // Leaves the icon's rectangle and ink on the widget as a property, renewed on every paint
        // so it follows what was last drawn.
        setProperty(platform::kDrawnInkProperty, QVariantList{platform::drawnInk(QRect(9, 9, 18, 18), ink, true)});
    }

private:
    QColor accent_;
};

} // namespace

InlineAudioPlayer::InlineAudioPlayer(QString audioPath, bool isDark, QWidget *parent)
    : QWidget(parent), path_(std::move(audioPath)), dark_(isDark), player_(platform::FilePlayer::create()),
      alive_(std::make_shared<bool>(true))
{
    setObjectName(QStringLiteral("InlineAudioPlayer"));
    button_ = new RoundPlayButton(InsightPalette::of(dark_).venting, this);
    button_->setAccessibleName(QStringLiteral("Play"));
    describeTimes();
    connect(button_, &QAbstractButton::clicked, this, &InlineAudioPlayer::toggle);
    initAudio();
}

InlineAudioPlayer::~InlineAudioPlayer()
{
    *alive_ = false;
    // The player goes first, so none of its events reach a half-destroyed view.
    if (player_)
        player_->disconnect(this);
    player_.reset();
}

void InlineAudioPlayer::initAudio()
{
    // A weak copy does not keep the flag alive, so it expires with the widget and a load that ends
    // later returns before touching any field.
    std::weak_ptr<bool> alive = alive_;
    platform::whenFinished(player_->setFilePath(path_), this, [this, alive](const QFuture<std::optional<qint64>> &f) {
        if (alive.expired())
            return;
        try {
            // A finished future without a result has either failed or been cancelled. Waiting on a
            // copy, which shares the same state, rethrows a stored exception; the throw after it
            // covers the case where there is none, so both end in the handlers below.
            if (f.resultCount() == 0) {
                QFuture<std::optional<qint64>>(f).waitForFinished(); // rethrows the failure
                throw std::runtime_error("not loaded");
            }
            const auto d = QFuture<std::optional<qint64>>(f).result();
            // A file that loads without a known length counts as 0, which keeps the bar empty.
            duration_ = d.value_or(0);
            describeTimes();
        } catch (const std::exception &e) {
            platform::debugLog(QStringLiteral("Error loading audio: ") + platform::errorText(e));
            return;
        } catch (...) {
            platform::debugLog(QStringLiteral("Error loading audio: unknown error"));
            return;
        }
        update();
    });
    connect(player_.get(), &platform::FilePlayer::stateChanged, this, [this] {
        // Reaching the end counts as not playing even while the player still reports playing. The
        // button then offers Play again, and toggle() takes its play branch instead of pausing a
        // finished file.
        playing_ = player_->playing() && player_->processing() != platform::FilePlayer::Processing::Completed;
        // The cast holds because the constructor stores a RoundPlayButton in button_ and nothing
        // else assigns it.
        static_cast<RoundPlayButton *>(button_)->showsPause = playing_;
        button_->setAccessibleName(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
        button_->update();
        update();
    });
    connect(player_.get(), &platform::FilePlayer::positionChanged, this, [this](qint64 ms) {
        position_ = ms;
        describeTimes();
        update();
    });
}

void InlineAudioPlayer::toggle()
{
    // playing_ is not changed here; the stateChanged handler does that, so the button shows what
    // the player does and not what was asked of it.
    if (playing_) {
        player_->pause();
        return;
    }
    if (player_->processing() == platform::FilePlayer::Processing::Completed)
        player_->seek(0);
    player_->play();
}

double InlineAudioPlayer::progress() const
{
    // Guards the division below while no length is known. Position 30000 of 120000 gives 0.25, and
    // a position reported slightly past the end is held at 1.
    if (duration_ < 1)
        return 0;
    return std::clamp(double(position_) / double(duration_), 0.0, 1.0);
}

QString InlineAudioPlayer::positionText() const { return analysis::formatDuration(position_); }

// The times it shows, as a screen reader reads them.
void InlineAudioPlayer::describeTimes()
{
    const QString said = positionText() + QStringLiteral(" / ") + durationText();
    // Many position reports give the same mm:ss text, so the description is set only when the text
    // differs, which spares screen readers repeated notices.
    if (accessibleDescription() != said)
        setAccessibleDescription(said);
}
QString InlineAudioPlayer::durationText() const { return analysis::formatDuration(duration_); }

void InlineAudioPlayer::resizeEvent(QResizeEvent *) { button_->move(10, (height() - button_->height()) / 2); }

void InlineAudioPlayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor accent = InsightPalette::of(dark_).venting;
    QColor tint = accent;
    tint.setAlphaF(dark_ ? 0.12f : 0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    // The bar starts after the button's margin, the button and a gap, at 58. In a 240 x 56 widget
    // it runs from 58 to 228, so 170 wide, and a quarter played fills 42.5 of it; it lies at y 20
    // to 24 with the times at 28 to 44.
    const double left = 10 + 36 + 12, right = width() - 12.0;
    const double barY = height() / 2.0 - 8;
    QColor track = accent;
    track.setAlphaF(0.2f);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(left, barY, right - left, 4), 2, 2);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(left, barY, (right - left) * progress(), 4), 2, 2);
    p.setFont(AppTheme::font(11, QFont::Normal, FontRole::Mono));
    QColor dim = AppTheme::of(dark_).ink;
    dim.setAlphaF(0.6f);
    p.setPen(dim);
    const QRectF times(left, barY + 8, right - left, 16);
    p.drawText(times, Qt::AlignLeft | Qt::AlignVCenter, positionText());
    p.drawText(times, Qt::AlignRight | Qt::AlignVCenter, durationText());
}

} // namespace vorlo
