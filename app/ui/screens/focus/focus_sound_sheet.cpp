/*
 * Lets the user pick a background sound and its volume in a bottom sheet, and warns when the
 * chosen sound's file fails its check. The audio service holds the sound and the volume; the sheet
 * keeps only the state of its file check and takes the rest from the service in refresh(). A tap
 * on a pill goes through choose(), which sets the sound, starts an asynchronous check and redraws;
 * the answer redraws again. Slider moves go straight to the service. The pills sit in a wrapping
 * row whose height follows from its width.
 */
#include "app/ui/screens/focus/focus_sound_sheet.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/device_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace vorlo {

namespace {

// QSlider counts in whole numbers, so a volume of 0 to 1 is held as 0 to 1000: 0.35 is position
// 350, and position 350 goes back to the service as 0.35.
constexpr int kSliderSteps = 1000;

struct SoundChoice {
    FocusSoundType type;
    const char *labelKey;
    AppIcon icon;
};

// The order here is the order of the pills. The None row must stay first, since choiceOf() falls
// back to it.
const SoundChoice kChoices[] = {
    {FocusSoundType::None, "sound_none", AppIcon::VolumeOff},
    {FocusSoundType::Rain, "sound_rain", AppIcon::Rain},
    {FocusSoundType::Fire, "sound_fire", AppIcon::Fire},
    {FocusSoundType::Forest, "sound_forest", AppIcon::Forest},
    {FocusSoundType::Stream, "sound_stream", AppIcon::WaterDrop},
};

// The reference points into the static table, so it stays valid. A type without a row gets the
// first one instead of failing.
const SoundChoice &choiceOf(FocusSoundType type)
{
    for (const auto &c : kChoices)
        if (c.type == type)
            return c;
    return kChoices[0];
}

// The orange box of the missing-file warning.
class WarningBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor orange = AppTheme::of(this).warningAccent;
        QColor tint = orange;
        tint.setAlphaF(0.1f);
        QColor edge = orange;
        edge.setAlphaF(0.3f);
        p.setPen(QPen(edge, 1));
        p.setBrush(tint);
        // Inset by half a pixel so that the 1-pixel border lies wholly inside the widget; on the
        // bare rect its outer half would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// ---- pills --------------------------------------------------------------------------------

namespace detail {

SoundOption::SoundOption(FocusSoundType type, QWidget *parent) : QAbstractButton(parent), type_(type)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(14, QFont::DemiBold));
    setObjectName(QStringLiteral("soundOption_") + focusSoundName(type));
}

void SoundOption::setLabel(const QString &label)
{
    setText(label);
    updateGeometry();
}

void SoundOption::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

// Left padding 16, icon 20, gap 8, text, right padding 18: a text 50 pixels wide gives 112 by 44.
// paintEvent() uses the same offsets, so the two must change together.
QSize SoundOption::sizeHint() const
{
    const QFontMetrics fm(font());
    return {16 + 20 + 8 + fm.horizontalAdvance(text()) + 18, 44};
}

void SoundOption::paintEvent(QPaintEvent *)
{
    const ThemeData &t = AppTheme::of(this);
    const QColor fill = isChecked() ? t.onBackground : t.neutralFill;
    const QColor content = isChecked() ? t.scaffoldBackground : t.onNeutralFill;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(t.info, 2));
        p.setBrush(Qt::NoBrush);
        // The ring is 2 pixels wide and drawn 1 pixel further in, so it stays within the pill; the
        // radius shrinks by the same 1 to keep its curve parallel to the edge.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2 - 1, r.height() / 2 - 1);
    }
    AppIcons::paint(p, choiceOf(type_).icon, QRectF(16, (height() - 20) / 2.0, 20, 20), content);
    p.setPen(content);
    p.setFont(font());
    p.drawText(QRectF(16 + 20 + 8, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

WrapRow::WrapRow(int spacing, QWidget *parent) : QWidget(parent), spacing_(spacing)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The row becomes the parent and so owns the widget. setParent() also hides it, so a widget added
// once the row is on screen needs its own show(). Positions are set at the next resize.
void WrapRow::addWidget(QWidget *w)
{
    w->setParent(this);
    items_.append(w);
    updateGeometry();
}

// Walks the widgets left to right and returns the height they need; it moves them only when apply
// is true, so measuring and placing can't disagree. At width 320 with spacing 12, widgets 150, 150
// and 100 wide and 44 high put two in the first row (162 + 150 = 312) and the third at y = 56,
// giving 100. An empty row gives 0.
int WrapRow::place(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int rowH = 0;
    for (QWidget *w : items_) {
        const QSize s = w->sizeHint();
        // With x > 0 required, a widget wider than the row keeps its place at the start of a line
        // instead of leaving an empty line above it; it is then narrowed to the row's width.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += rowH + spacing_;
            rowH = 0;
        }
        if (apply)
            w->setGeometry(x, y, std::min(s.width(), width), s.height());
        x += s.width() + spacing_;
        rowH = std::max(rowH, s.height());
    }
    return y + rowH;
}

int WrapRow::heightForWidth(int width) const { return place(width, false); }

QSize WrapRow::sizeHint() const { return {320, heightForWidth(320)}; }

// Before the first layout the width may be 0, which would put each pill on its own line, so 320
// stands in for it. The minimum width of 0 lets the row shrink and wrap.
QSize WrapRow::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 320)}; }

void WrapRow::resizeEvent(QResizeEvent *)
{
    place(width(), true);
    // A narrower row may need more lines, so the minimum height follows the width and the column
    // can't squeeze the last line away. Setting it only on a change keeps a resize from asking for
    // another layout needlessly.
    if (minimumHeight() != heightForWidth(width()))
        setMinimumHeight(heightForWidth(width()));
}

} // namespace detail

// ---- the sheet ----------------------------------------------------------------------------

FocusSoundSheet::FocusSoundSheet(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Background Sound"), parent)
{
    setObjectName(QStringLiteral("FocusSoundSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 32);
    column->setSpacing(0);
    column->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("soundSheetTitle"));
    title_->setFont(AppTheme::font(18, QFont::Bold));
    column->addWidget(title_);
    column->addSpacing(20);

    SheetFrame::attach(this, 28, SheetFrame::Ground::Card);
    auto *pills = new detail::WrapRow(12, this);
    for (const auto &c : kChoices) {
        auto *o = new detail::SoundOption(c.type);
        pills->addWidget(o);
        options_.append(o);
        connect(o, &QAbstractButton::clicked, this, [this, type = c.type] { choose(type); });
    }
    column->addWidget(pills);

    volumeLabel_ = new QLabel(this);
    volumeLabel_->setObjectName(QStringLiteral("soundVolumeLabel"));
    AppTheme::setRole(volumeLabel_, StyleRole::Secondary);
    volumeLabel_->setFont(AppTheme::font(14, QFont::DemiBold));
    column->addSpacing(24);
    column->addWidget(volumeLabel_);
    volumeRow_ = new QWidget(this);
    volumeRow_->setObjectName(QStringLiteral("soundVolumeRow"));
    auto *row = new QHBoxLayout(volumeRow_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    auto *quiet = new QLabel(volumeRow_);
    // refresh() finds this label and the loud one by object name to set their icons, and uses the
    // result unchecked, so the names must match there.
    quiet->setObjectName(QStringLiteral("soundVolumeQuiet"));
    quiet->setFixedSize(20, 20);
    row->addWidget(quiet);
    slider_ = new QSlider(Qt::Horizontal, volumeRow_);
    slider_->setObjectName(QStringLiteral("soundVolumeSlider"));
    slider_->setRange(0, kSliderSteps);
    // Fine for a drag; by key (and a screen reader's Increase) a 20th, a page a tenth.
    slider_->setSingleStep(kSliderSteps / 20);
    slider_->setPageStep(kSliderSteps / 10);
    slider_->setCursor(Qt::PointingHandCursor);
    slider_->setFixedHeight(32);
    row->addWidget(slider_, 1);
    auto *loud = new QLabel(volumeRow_);
    loud->setObjectName(QStringLiteral("soundVolumeLoud"));
    loud->setFixedSize(24, 24);
    row->addWidget(loud);
    column->addWidget(volumeRow_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { audio()->setVolume(double(v) / kSliderSteps); });

    warning_ = new WarningBox(this);
    warning_->setObjectName(QStringLiteral("soundMissingWarning"));
    auto *wrow = new QHBoxLayout(warning_);
    wrow->setContentsMargins(12, 12, 12, 12);
    wrow->setSpacing(8);
    warningIcon_ = new QLabel(warning_);
    warningIcon_->setFixedSize(20, 20);
    wrow->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningText_ = new QLabel(warning_);
    warningText_->setObjectName(QStringLiteral("soundMissingText"));
    warningText_->setWordWrap(true);
    warningText_->setTextFormat(Qt::RichText); // its own colour, over the labels' style
    warningText_->setFont(AppTheme::font(13));
    wrow->addWidget(warningText_, 1);
    column->addSpacing(16);
    column->addWidget(warning_);
    column->addStretch(1);

    // Both calls come last because refresh() touches the widgets built above, and the check's
    // answer leads there too.
    checkAsset(); // when the sheet opens
    refreshNow();
}

QFuture<std::any> FocusSoundSheet::show(platform::ProviderContainer &container, platform::Navigator *navigator)
{
    if (!navigator)
        navigator = platform::navigatorKey.navigator();
    // Checked before the sheet is created, so without a navigator nothing is left unowned and the
    // caller gets an empty future.
    if (!navigator)
        return {};
    platform::SheetOptions o;
    o.name = QStringLiteral("focusSound");
    o.isScrollControlled = true;
    o.transparentBackground = true;
    return navigator->showModalBottomSheet(new FocusSoundSheet(container), o);
}

// Keeps what follows the last slash, so "a/b/rain.ogg" would give "rain.ogg"; a type without an
// asset gives an empty string.
QString FocusSoundSheet::assetFileName(FocusSoundType type)
{
    const auto asset = focusSoundAsset(type);
    return asset ? asset->section(QLatin1Char('/'), -1) : QString();
}

std::shared_ptr<FocusAudioService> FocusSoundSheet::audio() const
{
    return container().read(focusAudioServiceProvider);
}

detail::SoundOption *FocusSoundSheet::option(FocusSoundType type) const
{
    for (auto *o : options_)
        if (o->type() == type)
            return o;
    return nullptr;
}

// isHidden() tells whether the row itself was hidden, so the answer also holds while the sheet
// isn't on screen yet, where isVisible() would be false.
bool FocusSoundSheet::volumeShown() const { return !volumeRow_->isHidden(); }

bool FocusSoundSheet::warningShown() const { return !warning_->isHidden(); }

QString FocusSoundSheet::warningText() const { return warningShown() ? warningPlain_ : QString(); }

// The service is set first because checkAsset() and refresh() read the sound back from it.
// Redrawing matters even for the pill already chosen: a click toggles a checkable button off, and
// refresh() checks it again.
void FocusSoundSheet::choose(FocusSoundType type)
{
    HapticHelper(container()).selectionClick();
    audio()->setSoundType(type);
    checkAsset();
    refreshNow();
}

void FocusSoundSheet::checkAsset()
{
    const FocusSoundType type = audio()->currentSoundType();
    missing_.reset();
    // Zero means no answer is awaited, so choosing a sound without an asset also drops the answer
    // to an earlier check.
    pendingCheck_ = 0;
    const auto asset = focusSoundAsset(type);
    if (!asset)
        return;
    // Each check has its own number. If Rain starts check 4 and Fire then starts check 5, Rain's
    // late answer finds 5 pending and is ignored.
    const quint64 n = ++checks_;
    pendingCheck_ = n;
    const AssetCheck check = read(assetCheckProvider);
    // An empty QFuture counts as cancelled, which the callback below takes as a failed check.
    QFuture<bool> result = check ? check(*asset) : QFuture<bool>();
    lifetime().whenFinished(result, [this, n, type](const QFuture<bool> &f) {
        if (n != pendingCheck_)
            return; // a later choice has its own check
        pendingCheck_ = 0;
        bool ok = false;
        try {
            // A cancelled future or one without a result must not reach result(); one that throws
            // also counts as a failure.
            ok = !f.isCanceled() && f.resultCount() > 0 && f.result();
        } catch (...) {
            ok = false;
        }
        // The sound is compared again because the service may have been given another one while
        // the check ran.
        if (!ok && audio()->currentSoundType() == type)
            missing_ = type;
        refreshNow();
    });
}

void FocusSoundSheet::refresh()
{
    const AppText t(watch(localeProvider));
    const ThemeData &theme = AppTheme::of(this);
    const auto service = audio();
    const FocusSoundType current = service->currentSoundType();
    setAccessibleName(t.tr(QStringLiteral("sound_bgm")));
    title_->setText(t.tr(QStringLiteral("sound_bgm")));
    for (auto *o : options_) {
        o->setLabel(t.tr(QString::fromLatin1(choiceOf(o->type()).labelKey)));
        o->setSelected(o->type() == current);
    }
    const bool sound = current != FocusSoundType::None;
    volumeLabel_->setText(t.tr(QStringLiteral("sound_volume")));
    volumeLabel_->setVisible(sound);
    volumeRow_->setVisible(sound);
    slider_->setAccessibleName(t.tr(QStringLiteral("sound_volume")));
    {
        // Without the block, setValue() would send the rounded position back as a new volume:
        // 0.3337 becomes 334 and would overwrite the service with 0.334.
        const QSignalBlocker block(slider_);
        slider_->setValue(int(std::lround(service->volume() * kSliderSteps)));
    }
    volumeRow_->findChild<QLabel *>(QStringLiteral("soundVolumeQuiet"))
        ->setPixmap(AppIcons::pixmap(AppIcon::VolumeDown, theme.mutedText, 20));
    volumeRow_->findChild<QLabel *>(QStringLiteral("soundVolumeLoud"))
        ->setPixmap(AppIcons::pixmap(AppIcon::VolumeUp, theme.mutedText, 24));
    // missing_ is empty until a check fails, and empty equals no sound, so the warning stays
    // hidden while a check is under way.
    const bool warn = sound && missing_ == current;
    warning_->setVisible(warn);
    warningIcon_->setPixmap(AppIcons::pixmap(AppIcon::Warning, theme.warningAccent, 20));
    warningPlain_ = t.tr(QStringLiteral("sound_missing_desc")) + QLatin1Char(' ') + assetFileName(current);
    // The text is escaped because the label reads it as HTML. Passing both values in one arg()
    // call keeps a "%1" inside the translated text from being replaced.
    warningText_->setText(QStringLiteral("<span style=\"color:%1; white-space:pre-wrap;\">%2</span>")
                              .arg(theme.warningAccent.name(), warningPlain_.toHtmlEscaped()));
    // Gives a screen reader the plain sentence instead of the markup.
    warningText_->setAccessibleName(warningPlain_);
}

} // namespace vorlo
