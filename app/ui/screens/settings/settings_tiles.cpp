/*
 * Draws and wires the rows of a settings page: folding groups, icon rows, selectable pills, an
 * intensity slider and an expandable persona picker. The owner pushes texts and current values in
 * through setters, and user actions come back as signals or through the callback given to a tile.
 * A setter can flip a button or move a slider just as a tap does, so the group, the slider and the
 * persona picker keep an owner's update from being reported as a user's choice. Icons, arrows and
 * tints are painted by hand beside or beneath child labels, so layout margins and paint rectangles
 * have to change together.
 */
#include "app/ui/screens/settings/settings_tiles.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/kit/implicit_animation.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace vorlo::settings {

namespace {

// The order here is the order of the options in the persona panel, top to bottom.
constexpr AIPersona kPersonas[] = {AIPersona::Rushed, AIPersona::Balanced, AIPersona::Relaxed};

QColor mix(const QColor &a, const QColor &b, double t) { return ImplicitAnimation::mix(a, b, t); }

QColor ink(bool dark) { return AppTheme::of(dark).onBackground; }

// The checked state is the open state: it turns the arrow, and its toggled signal is what
// SettingsGroup listens to.
class GroupHeader : public QAbstractButton {
public:
    explicit GroupHeader(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab, but a mouse click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setCheckable(true);
        setFixedHeight(48);
    }
    QSize sizeHint() const override { return {200, 48}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        QFont f = AppTheme::font(13, QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(f);
        p.setPen(t.mutedText);
        // Upper case is applied at paint time, so SettingsGroup::title() still returns the text as
        // it was set. The text ends 40 px before the right edge; the arrow starts at width - 31
        // (centre at width - 20, half of 22 is 11), which leaves a 9 px gap.
        p.drawText(rect().adjusted(4, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, text().toUpper());
        p.save();
        // The origin moves to the arrow's centre so that the half turn flips it in place instead
        // of swinging it around the widget's corner.
        p.translate(width() - 20, height() / 2.0);
        if (isChecked())
            p.rotate(180);
        AppIcons::paint(p, AppIcon::ArrowDown, QRectF(-11, -11, 22, 22), t.mutedText);
        p.restore();
    }
};

} // namespace

// ---- group ---------------------------------------------------------------------------------

SettingsGroup::SettingsGroup(const QString &key, QWidget *parent) : QWidget(parent), key_(key)
{
    // The object name is built from the key, not the title, so it stays the same when the language
    // changes.
    setObjectName(QStringLiteral("group_") + key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new GroupHeader(this);
    header_->setObjectName(QStringLiteral("groupHeader"));
    column->addWidget(header_);
    body_ = new QWidget(this);
    rows_ = new QVBoxLayout(body_);
    rows_->setContentsMargins(0, 0, 0, 8);
    rows_->setSpacing(4);
    column->addWidget(body_);
    auto *divider = new QFrame(this);
    AppTheme::setRole(divider, StyleRole::Divider);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    // A group starts folded, which matches the header's initial unchecked state.
    body_->hide();
    // Toggled, not clicked: a screen reader's Toggle flips the header without a click.
    connect(header_, &QAbstractButton::toggled, this, [this](bool open) {
        // setExpanded() stores expanded_ before it checks the header, so a change made from code
        // arrives here already equal and stops. A user's flip arrives with the old value still in
        // expanded_, folds or unfolds the body and is then emitted.
        if (open == expanded_)
            return;
        setExpanded(open);
        emit toggled(expanded_);
    });
}

void SettingsGroup::setTitle(const QString &title)
{
    header_->setText(title);
    header_->setAccessibleName(title);
}

QString SettingsGroup::title() const { return header_->text(); }

// Adding to the layout makes body_ the row's parent, so the row is hidden with the body and the
// focus check in setExpanded() finds it.
void SettingsGroup::addRow(QWidget *row) { rows_->addWidget(row); }

void SettingsGroup::setExpanded(bool expanded)
{
    // A row folded away with the keyboard on it (a language change folds the groups) hands the
    // focus back to the header that opened it, not on to the next group.
    if (QWidget *focused = QApplication::focusWidget(); !expanded && focused && body_->isAncestorOf(focused))
        header_->setFocus(Qt::OtherFocusReason);
    // This must be set before setChecked(), whose toggled signal runs the constructor's handler at
    // once; with the old value still here, the handler would report the owner's change as a user's
    // toggle.
    expanded_ = expanded;
    header_->setChecked(expanded);
    body_->setVisible(expanded);
    header_->update();
}

// ---- tile ----------------------------------------------------------------------------------

SettingsTile::SettingsTile(AppIcon icon, QWidget *trailing, std::function<void()> onTap, QWidget *parent)
    : TapTarget(parent, onTap ? Tappable::Yes : Tappable::No), icon_(icon), trailing_(trailing)
{
    setMinimumHeight(56);
    auto *row = new QHBoxLayout(this);
    // The 48 px on the left are kept free for the icon that paintEvent() draws from 12 to 36, plus
    // a 12 px gap.
    row->setContentsMargins(48, 8, 8, 8);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    // Plain text keeps a title that contains something like "<b>" from being read as rich text,
    // which QLabel would otherwise detect by itself.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppTheme::font(15, QFont::Medium));
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(AppTheme::font(12));
    subtitle_->setWordWrap(true);
    AppTheme::setRole(subtitle_, StyleRole::Secondary);
    // Hidden until setTexts() brings a subtitle that isn't empty, so a row with a title alone
    // keeps that title centred.
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (trailing_) {
        // The tile becomes the parent of the trailing control and so deletes it with itself.
        trailing_->setParent(this);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    // An empty callback gives a row that doesn't react to taps: the base class was told
    // Tappable::No from the same test, and nothing is connected here.
    if (onTap)
        connect(this, &TapTarget::clicked, this, std::move(onTap));
}

void SettingsTile::setTexts(const QString &title, const QString &subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    setAccessibleName(title);
    if (!subtitle.isEmpty())
        setAccessibleDescription(subtitle);
    // A trailing control speaks with the row's title.
    if (trailing_ && (trailing_->accessibleName().isEmpty() || trailing_->property("vorloNamedByRow").toBool()))
        trailing_->setAccessibleName(title);
}

void SettingsTile::setIcon(AppIcon icon)
{
    icon_ = icon;
    update();
}

// Passing nullopt returns the icon to the theme's neutral colour, which is looked up at paint
// time.
void SettingsTile::setIconColor(std::optional<QColor> c)
{
    iconColor_ = c;
    update();
}

void SettingsTile::setTitleRole(StyleRole role) { AppTheme::setRole(title_, role); }

QString SettingsTile::titleText() const { return title_->text(); }

void SettingsTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(this);
    // The pressed background goes down first so that the icon stays visible on top of it; the
    // labels are child widgets and are drawn after this method.
    if (isPressed()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.pressed);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    AppIcons::paint(p, icon_, QRectF(12, (height() - 24) / 2.0, 24, 24), iconColor_.value_or(t.neutralAction));
}

// ---- option pill ---------------------------------------------------------------------------

OptionPill::OptionPill(std::optional<AppIcon> icon, const QString &text, QWidget *parent)
    : QAbstractButton(parent), icon_(icon), shown_(new ImplicitAnimation(this, 200))
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A tap never unselects: the owner's state decides.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { shown_->animateTo(on ? 1.0 : 0.0); });
}

// Setting the state it already has emits no toggled signal, so repeated refreshes don't start the
// animation again.
void OptionPill::setSelected(bool selected) { setChecked(selected); }

QSize OptionPill::sizeHint() const
{
    if (icon_)
        return {40, 32};
    // Measured in the same bold font that paintEvent() uses, plus 12 px on either side: a text 60
    // px wide gives a pill of 84 by 32.
    return {QFontMetrics(AppTheme::font(13, QFont::Bold)).horizontalAdvance(text()) + 24, 32};
}

void OptionPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(this);
    QColor fillColor = ink(t.dark);
    // The start colour is the fill itself at zero alpha, so the two ends of the fade differ in
    // opacity alone. Qt::transparent is a transparent black and could tint the steps between.
    QColor none = fillColor;
    none.setAlphaF(0);
    const QColor bg = mix(none, fillColor, shown_->value());
    const QColor fg = mix(t.neutralAction, t.onInk, shown_->value());
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // The radius is half the height of the inset rectangle: a pill 32 px high is drawn 30 px high
    // with a radius of 15, which gives fully round ends.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
    if (icon_) {
        // An icon pill doesn't paint its text, which still serves as the accessible name.
        AppIcons::paint(p, *icon_, QRectF((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20), fg);
        return;
    }
    p.setPen(fg);
    p.setFont(AppTheme::font(13, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- vibration -----------------------------------------------------------------------------

VibrationTile::VibrationTile(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vibrationTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 8, 8, 8);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setFont(AppTheme::font(15, QFont::Medium));
    chip_ = new QLabel(this);
    chip_->setObjectName(QStringLiteral("intensityChip"));
    chip_->setFont(AppTheme::font(12, QFont::Bold));
    chip_->setContentsMargins(10, 3, 10, 3);
    row->addWidget(title_, 1);
    row->addWidget(chip_);
    column->addLayout(row);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("intensitySlider"));
    // QSlider holds integers, so the intensity 0.0 to 1.0 is kept as 0 to 10 and divided by 10
    // when it is emitted: position 7 is sent as 0.7.
    slider_->setRange(0, 10);
    // The default page step of 10 would jump across the whole range.
    slider_->setPageStep(1);
    slider_->setCursor(Qt::PointingHandCursor);
    column->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { emit changed(v / 10.0); });
}

void VibrationTile::setState(const QString &title, const QString &label, bool off, double value)
{
    title_->setText(title);
    chip_->setText(label);
    off_ = off;
    AppTheme::setRole(chip_, off ? StyleRole::Secondary : StyleRole::InfoText);
    slider_->setAccessibleName(title);
    // Without the blocker, setValue() would emit changed, and the owner's own update, rounded to
    // tenths, would come back to it as a user's choice.
    const QSignalBlocker block(slider_);
    // Clamping comes first, so 1.3 ends at 10. Rounding keeps the nearest step: 0.29 becomes 2.9
    // and then 3, where a plain cast would give 2.
    slider_->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 10)));
    // The chip's tint depends on off_ but is painted by this tile, so the tile itself needs the
    // repaint.
    update();
}

void VibrationTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(this);
    AppIcons::paint(p, AppIcon::Vibration, QRectF(12, 14, 24, 24), t.neutralAction);
    // The chip's tint.
    QColor tint = off_ ? t.neutralAction : t.info;
    tint.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // The chip is a direct child, so its geometry is already in this widget's coordinates. The
    // pill is painted here, behind the label, whose content margins give the text its room inside
    // it.
    const QRect chip = chip_->geometry();
    p.drawRoundedRect(QRectF(chip), chip.height() / 2.0, chip.height() / 2.0);
}

// ---- persona -------------------------------------------------------------------------------

namespace {

class PersonaHeader : public QAbstractButton {
public:
    explicit PersonaHeader(PersonaTile *tile) : QAbstractButton(tile), tile_(tile)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(64);
    }
    // Plain fields with no repaint of their own: PersonaTile::setState() fills them and then calls
    // update().
    QString title, name;
    AIPersona persona = AIPersona::Balanced;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        AppIcons::paint(p, AppIcon::Psychology, QRectF(12, (height() - 24) / 2.0, 24, 24), t.neutralAction);
        p.setPen(t.onBackground);
        p.setFont(AppTheme::font(15, QFont::Medium));
        p.drawText(QRect(48, 10, width() - 100, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
        const QColor c = PersonaTile::color(persona);
        AppIcons::paint(p, PersonaTile::icon(persona), QRectF(48, 35, 16, 16), c);
        p.setPen(c);
        p.setFont(AppTheme::font(13, QFont::DemiBold));
        p.drawText(QRect(70, 32, width() - 120, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.translate(width() - 24, height() / 2.0);
        // The angle follows the running animation, so the arrow turns together with the panel: an
        // expansion of 0.5 gives 90 degrees. No save and restore is needed because nothing is
        // painted after the arrow.
        p.rotate(180 * tile_->expansion());
        AppIcons::paint(p, AppIcon::ArrowDown, QRectF(-11, -11, 22, 22), t.neutralAction);
    }

private:
    PersonaTile *tile_;
};

class PersonaOption : public QAbstractButton {
public:
    PersonaOption(AIPersona persona, QWidget *parent)
        : QAbstractButton(parent), persona_(persona), shown_(new ImplicitAnimation(this, 200))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(64);
        // Follows the checked state whether a tap or PersonaTile::setState() changed it.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { shown_->animateTo(on ? 1.0 : 0.0); });
    }
    QString description;
    AIPersona persona() const { return persona_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        const double shown = shown_->value();
        const QColor c = PersonaTile::color(persona_);
        QColor tint = c;
        // Tint and border fade in together: halfway through, the tint has an alpha of 0.06 and the
        // border 0.25.
        tint.setAlphaF(float(0.12 * shown));
        QColor border = c;
        border.setAlphaF(float(0.5 * shown));
        p.setBrush(tint);
        p.setPen(shown > 0 ? QPen(border, 1) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        const QColor iconColor = mix(t.neutralAction, c, shown);
        AppIcons::paint(p, PersonaTile::icon(persona_), QRectF(14, (height() - 24) / 2.0, 24, 24), iconColor);
        p.setPen(mix(t.onBackground, c, shown));
        p.setFont(AppTheme::font(14, QFont::Bold));
        p.drawText(QRect(50, 10, width() - 90, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setPen(t.mutedText);
        p.setFont(AppTheme::font(12));
        // The description is cut to one line that ends at width - 40, 6 px before the check mark.
        p.drawText(QRect(50, 32, width() - 90, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(description, Qt::ElideRight, width() - 90));
        // The check mark follows the checked state at once, while the tint around it is still
        // fading.
        if (isChecked())
            AppIcons::paint(p, AppIcon::CheckCircleFilled, QRectF(width() - 34, (height() - 22) / 2.0, 22, 22), c);
    }

private:
    AIPersona persona_;
    ImplicitAnimation *shown_; // 0 plain .. 1 tinted
};

} // namespace

PersonaTile::PersonaTile(QWidget *parent)
    : QWidget(parent), controller_(new ImplicitAnimation(this, 250, 0, QEasingCurve::InOutCubic))
{
    setObjectName(QStringLiteral("personaTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PersonaHeader(this);
    header_->setObjectName(QStringLiteral("personaHeader"));
    column->addWidget(header_);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("personaPanel"));
    auto *options = new QVBoxLayout(panel_);
    options->setContentsMargins(8, 4, 8, 8);
    options->setSpacing(8);
    for (AIPersona persona : kPersonas) {
        auto *o = new PersonaOption(persona, panel_);
        o->setObjectName(QStringLiteral("persona_") + toStorageString(persona));
        options->addWidget(o);
        options_.append(o);
        // Qt flips a checkable button before it emits clicked, so a tap on the ticked option has
        // just unticked it. The previously ticked option keeps its tick until the owner answers
        // with setState(). The signal is sent even if the persona was already the current one.
        connect(o, &QAbstractButton::clicked, this, [this, o, persona] {
            o->setChecked(true); // the state decides; a tap never unticks
            emit chosen(persona);
        });
    }
    column->addWidget(panel_);
    // Matches the controller's start value of 0, since setValue() first runs when the animation
    // reports a change.
    panel_->setMaximumHeight(0);
    panel_->hide();
    connect(controller_, &ImplicitAnimation::changed, this, [this](double v) { setValue(v); });
    connect(header_, &QAbstractButton::clicked, this, [this] {
        toggleExpand();
        emit toggled();
    });
}

QColor PersonaTile::color(AIPersona persona)
{
    // The colours are taken from the light theme whatever theme is active, so a persona looks the
    // same in both.
    const ThemeData &t = AppTheme::of(false);
    switch (persona) {
    case AIPersona::Rushed:
        return t.warning;
    case AIPersona::Relaxed:
        return t.success;
    case AIPersona::Balanced:
        // Balanced shares the return after the switch, which also covers a value outside the enum.
        // Without a default label, the compiler can warn when a new persona isn't handled.
        break;
    }
    return t.info;
}

AppIcon PersonaTile::icon(AIPersona persona)
{
    switch (persona) {
    case AIPersona::Rushed:
        return AppIcon::Speed;
    case AIPersona::Relaxed:
        return AppIcon::Meditation;
    case AIPersona::Balanced:
        break;
    }
    return AppIcon::Balance;
}

void PersonaTile::setState(const QString &language, AIPersona persona)
{
    // The casts hold because the constructor creates the header and the options as exactly these
    // types.
    auto *h = static_cast<PersonaHeader *>(header_);
    h->title = AppStrings::get(QStringLiteral("ai_persona"), language);
    h->persona = persona;
    h->name = AppStrings::get(QStringLiteral("persona_") + toStorageString(persona), language);
    h->setAccessibleName(h->title);
    h->setAccessibleDescription(h->name);
    h->update();
    for (auto *b : options_) {
        auto *o = static_cast<PersonaOption *>(b);
        o->setText(AppStrings::get(QStringLiteral("persona_") + toStorageString(o->persona()), language));
        o->description = AppStrings::get(
            QStringLiteral("persona_") + toStorageString(o->persona()) + QStringLiteral("_desc"), language);
        o->setAccessibleName(o->text());
        o->setAccessibleDescription(o->description);
        // setChecked() emits toggled but not clicked, so the tint animates and chosen isn't
        // emitted for an update from the owner.
        o->setChecked(o->persona() == persona);
        o->update();
    }
}

void PersonaTile::toggleExpand()
{
    // The flag changes at once, while expansion() follows over 250 ms; a tap during the animation
    // therefore reverses its target.
    expanded_ = !expanded_;
    controller_->animateTo(expanded_ ? 1.0 : 0.0);
}

double PersonaTile::expansion() const { return controller_->value(); }

void PersonaTile::setValue(double v)
{
    // Hiding the panel at 0 also takes its options out of the Tab order, which a height of zero
    // alone wouldn't do.
    panel_->setVisible(v > 0);
    // The panel unfolds by raising its height limit. Three options of 64, two gaps of 8 and
    // margins of 4 and 8 make 220, so 0.5 allows 110. Rounding up gives a visible panel at least 1
    // px.
    panel_->setMaximumHeight(int(std::ceil(panel_->sizeHint().height() * v)));
    // The header's arrow reads expansion() when it paints, so each step of the animation has to
    // repaint it.
    header_->update();
}

} // namespace vorlo::settings
