// The venting screen's view: its widgets, built once, and the one refresh that shows its state.
#include "app/ui/screens/venting/venting_screen.h"

#include "app/core/utils/audio_util.h"
#include "app/core/utils/co_future.h"
#include "app/data/localization/app_strings.h"
#include "app/data/models/task.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/kit/activation_dialog.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/layout_builder.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/typewriter_text.h"
#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/screens/venting/venting_parts.h"
#include "app/ui/screens/venting/venting_visuals.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/build_config.h"
#include "platform/kit/message_host.h"
#include "platform/kit/safe_area.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vorlo {

using detail::ventingFade;

// ---- the view ---------------------------------------------------------------------------------

void VentingScreen::buildWidgets()
{
    using namespace layout;
    // Created before scroll_, so it lies beneath it: Qt stacks sibling widgets in creation order.
    // Neither is placed by a layout; layoutOverlays() sets the geometry of both.
    background_ = new LiquidBackground(this);
    scroll_ = new QScrollArea(this);
    ScrollView::takeTabOnlyToScroll(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the column below both leave their background unpainted, because background_
    // lies behind them and a filled one would cover it.
    scroll_->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);

    // Header: close, the title centred on the page, companion pill.
    bar_ = new PageBar(column, PageBar::Leading::Close);
    closeButton_ = bar_->leadingButton();
    closeButton_->setObjectName(QStringLiteral("ventingClose"));
    connect(bar_, &PageBar::back, this, [this] { closeScreen(); });
    title_ = bar_->title();
    title_->setFont(AppTheme::font(18, QFont::DemiBold));
    pill_ = new QPushButton(bar_);
    pill_->setObjectName(QStringLiteral("companionPill"));
    AppTheme::setRole(pill_, StyleRole::AccentButton);
    pill_->setIconSize(QSize(16, 16));
    pill_->setCursor(Qt::PointingHandCursor);
    connect(pill_, &QPushButton::clicked, this, [this] { switchMode(); });
    bar_->addTrailing(pill_);

    // Centre: the orb (idle or thinking) or the result card.
    orbBox_ = new QWidget(column);
    orb_ = new LiquidOrb(orbBox_);
    thinkingLabel_ = new QLabel(orbBox_);
    thinkingLabel_->setFixedWidth(200);
    thinkingLabel_->setAlignment(Qt::AlignCenter);
    thinkingLabel_->setVisible(false);
    Column{Margins{0, 0, 0, 0}, Spacing{32}, Item{orb_, 0, Qt::AlignHCenter}, Item{thinkingLabel_, 0, Qt::AlignHCenter}}
        .attachTo(orbBox_);

    card_ = new QWidget(column);
    card_->setObjectName(QStringLiteral("ventingResult"));
    // The effect starts at zero, so making card_ visible is not enough to show it. refresh()
    // switches visibility and leaves the opacity alone, so it has to be raised separately before
    // the card can be seen.
    auto *fade = new QGraphicsOpacityEffect(card_);
    fade->setOpacity(0);
    card_->setGraphicsEffect(fade);
    auto *frame = new detail::CardFrame(card_);
    auto *quoteMark = new detail::QuoteMark(frame);
    typewriter_ = new TypewriterText(frame);
    typewriter_->setInterval(kTypingIntervalMs);
    typewriter_->setAlignment(Qt::AlignLeft);
    // Runs when the typewriter reports its text complete. A completion that arrives in another
    // phase, for instance after a rerecord has moved the page on, must not push the page into
    // Answered, hence the guard. The lambda reads acceptButton_ when it is called, so it may be
    // set up before that button exists.
    typewriter_->onComplete = [this] {
        if (phase_ != Phase::Answering)
            return;
        phase_ = Phase::Answered;
        // Comes after the phase change so that the refresh works from Answered, and before the
        // entrance below so that the button's visibility is settled first.
        refreshNow();
        // Any earlier run is stopped before entrance is reset, or it could go on writing its old
        // progress over the new start.
        acceptEntrance_->stop();
        if (platform::Navigator::animationsEnabled()) {
            // The cast relies on acceptButton_ being created as a detail::GlowPill further down;
            // giving it another class there would make this undefined behaviour. With animations
            // off, entrance goes straight to 1, the end state, since nothing would move it there.
            static_cast<detail::GlowPill *>(acceptButton_)->entrance = 0;
            acceptEntrance_->start();
        } else {
            static_cast<detail::GlowPill *>(acceptButton_)->entrance = 1;
        }
    };
    failureLabel_ = new QLabel(frame);
    failureLabel_->setWordWrap(true);
    failureLabel_->setAlignment(Qt::AlignCenter);
    failureLabel_->setFont(AppTheme::font(20, QFont::Medium));
    // The typewriter and the failure label share this place in the frame. refresh() shows exactly
    // one of them, so the card holds either the answer or the failure text.
    Column{Margins{40, 28, 40, 36}, Spacing{16}, quoteMark, typewriter_, failureLabel_}.attachTo(frame);
    acceptButton_ = new detail::GlowPill(card_);
    acceptButton_->setObjectName(QStringLiteral("ventingAccept"));
    connect(acceptButton_, &QPushButton::clicked, this, [this] { acceptResult(); });
    // There are two ways to record again, and both call rerecord(). refresh() shows this outlined
    // pill with a failure and the quieter link below with an answer, so a change to one usually
    // concerns the other.
    rerecordPill_ = new QPushButton(card_);
    rerecordPill_->setObjectName(QStringLiteral("ventingRerecordPill"));
    AppTheme::setRole(rerecordPill_, StyleRole::Outlined);
    rerecordPill_->setCursor(Qt::PointingHandCursor);
    connect(rerecordPill_, &QPushButton::clicked, this, [this] { rerecord(); });
    rerecordLink_ = new QPushButton(card_);
    rerecordLink_->setObjectName(QStringLiteral("ventingRerecordLink"));
    AppTheme::setRole(rerecordLink_, StyleRole::MutedTextButton);
    rerecordLink_->setCursor(Qt::PointingHandCursor);
    connect(rerecordLink_, &QPushButton::clicked, this, [this] { rerecord(); });
    Column{Margins{16, 0, 16, 0},
           Spacing{12},
           frame,
           acceptButton_,
           Item{rerecordPill_, 0, Qt::AlignHCenter},
           Item{rerecordLink_, 0, Qt::AlignHCenter}}
        .attachTo(card_);

    // Status line.
    replyLabel_ = new PaintedLabel(column);
    replyLabel_->setObjectName(QStringLiteral("ventingReply"));
    statusLabel_ = new QLabel(column);
    statusLabel_->setObjectName(QStringLiteral("ventingStatus"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setFont(AppTheme::font(15));
    // A box of its own lets refresh() show or hide the duration and both drag hints in one step,
    // in place of statusLabel_.
    recordingStatus_ = new QWidget(column);
    durationLabel_ = new QLabel(recordingStatus_);
    durationLabel_->setObjectName(QStringLiteral("ventingDuration"));
    durationLabel_->setAlignment(Qt::AlignCenter);
    durationLabel_->setFont(AppTheme::font(48, QFont::ExtraLight));
    cancelArrow_ = new QLabel(recordingStatus_);
    cancelHint_ = new QLabel(recordingStatus_);
    typeArrow_ = new QLabel(recordingStatus_);
    typeHint_ = new QLabel(recordingStatus_);
    for (QLabel *l : {cancelHint_, typeHint_})
        l->setFont(AppTheme::font(13));
    Column{Margins{0, 0, 0, 0}, Spacing{8}, durationLabel_,
           Row{Spacing{20}, Stretch{1}, Row{Spacing{4}, cancelArrow_, cancelHint_},
               Row{Spacing{4}, typeArrow_, typeHint_}, Stretch{1}}}
        .attachTo(recordingStatus_);

    // Controls.
    holdBox_ = new QWidget(column);
    holdButton_ = new HoldToSpeakButton(holdBox_);
    holdButton_->setObjectName(QStringLiteral("holdToSpeak"));
    // Two paths lead into recording from this button. The pointer callbacks follow a press, its
    // drag and its release, while onToggle starts or ends a recording without a hold, through the
    // same toggleRecording() that updateHoldActions() gives to screen readers.
    holdButton_->onPointerDown = [this](QPointF p) { pointerDown(p); };
    holdButton_->onPointerMove = [this](QPointF p) { pointerMove(p); };
    holdButton_->onPointerUp = [this] { pointerUp(); };
    holdButton_->onToggle = [this] { toggleRecording(); };
    platform::setAccessible(holdButton_, t(QStringLiteral("hold_to_speak")), QAccessible::Button);
    Row{Margins{0, 0, 0, 0}, Item{holdButton_, 0, Qt::AlignHCenter}}.attachTo(holdBox_);

    typingBar_ = new QWidget(column);
    typingBar_->setObjectName(QStringLiteral("ventingTypingBar"));
    typingMic_ = new RoundIconButton(40, typingBar_);
    typingMic_->setObjectName(QStringLiteral("ventingTypingMic"));
    // Leaves typing and returns to the hold button. The draft is cleared, so going back to typing
    // later starts with an empty field. A click in any phase other than Typing is ignored, so it
    // cannot reset a page that has already moved on.
    connect(typingMic_, &QAbstractButton::clicked, this, [this] {
        if (phase_ != Phase::Typing)
            return;
        HapticHelper(container()).selectionClick();
        phase_ = Phase::Idle;
        textField_->clear();
        refreshNow();
    });
    textField_ = new QLineEdit(typingBar_);
    textField_->setObjectName(QStringLiteral("ventingTextField"));
    textField_->setPlaceholderText(QStringLiteral("输入文字..."));
    textField_->setAccessibleName(QStringLiteral("输入文字..."));
    AppTheme::setRole(textField_, StyleRole::PlainField);
    textField_->setFont(AppTheme::font(16));
    // Return and the send button call the same method, so whatever rules apply to sending belong
    // in sendTextMessage() and not in either handler.
    connect(textField_, &QLineEdit::returnPressed, this, [this] { sendTextMessage(); });
    sendButton_ = new RoundIconButton(40, typingBar_);
    sendButton_->setObjectName(QStringLiteral("ventingSend"));
    sendButton_->setLook(VentingPalette::get().blue, {}, AppIcon::Send, AppTheme::of(this).onAction, 20);
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { sendTextMessage(); });
    Row{Margins{32, 6, 32, 6}, Spacing{8}, typingMic_, Item{textField_, 1}, sendButton_}.attachTo(typingBar_);
    // The bar's rounded blue outline.
    typingBar_->installEventFilter(this);

    callControls_ = new QWidget(column);
    micButton_ = new RoundIconButton(70, callControls_);
    micButton_->setObjectName(QStringLiteral("ventingMic"));
    micButton_->animateLookChanges(200);
    connect(micButton_, &QAbstractButton::clicked, this, [this] { toggleMic(); });
    hangUpButton_ = new RoundIconButton(70, callControls_);
    hangUpButton_->setObjectName(QStringLiteral("ventingHangUp"));
    hangUpButton_->setLook(VentingPalette::get().rose, {}, AppIcon::CallEnd, AppTheme::of(this).onAction, 28);
    connect(hangUpButton_, &QAbstractButton::clicked, this, [this] { hangUp(); });
    Row{Margins{0, 0, 0, 0}, Spacing{40}, Stretch{1}, micButton_, hangUpButton_, Stretch{1}}.attachTo(callControls_);

    // Several rows here are alternatives, not neighbours. refresh() shows either orbBox_ or card_,
    // and at most one of holdBox_, typingBar_ and callControls_. The stretch between takes up the
    // spare height and pushes the status line and controls towards the bottom.
    Column{Margins{0, 6, 0, 0},
           Spacing{0},
           bar_,
           Space{40},
           orbBox_,
           card_,
           Stretch{1},
           Row{Margins{24, 0, 24, 0}, replyLabel_},
           statusLabel_,
           recordingStatus_,
           Space{30},
           holdBox_,
           typingBar_,
           callControls_,
           Space{80}}
        .attachTo(column);

    scroll_->setWidget(new ResponsiveCenter(column, ResponsiveCenter::kMaxWidth));
    // Has to follow setWidget(), because layoutOverlays() reads scroll_->widget() to give the
    // content its minimum height.
    layoutOverlays();
}

void VentingScreen::updateHoldActions()
{
    // A screen reader cannot hold: Press starts a recording and the next one sends it; Cancel
    // and Type do what the drags up and down do on release.
    platform::AccessibleBehaviour b;
    // Built afresh on each refresh() so that the offered actions match the state: Cancel is listed
    // while a recording runs, Type at any time. The callbacks query the screen when they are
    // invoked, so checked reports the state at that moment and not the one at the time of
    // building.
    b.press = [this] { toggleRecording(); };
    b.checked = [this] { return isRecording(); };
    if (isRecording())
        b.actions.append({QStringLiteral("Cancel"), [this] { releaseAs(Release::Cancel); }});
    b.actions.append({QStringLiteral("Type"), [this] { releaseAs(Release::Type); }});
    platform::setAccessibleBehaviour(holdButton_, std::move(b));
}

bool VentingScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Draws the outline while the bar handles its own paint event, the time when Qt allows
    // painting on a widget. Returning false lets the event go on to the bar, and the painter is
    // destroyed by then, so it does not overlap with any painting the bar does itself. The mic,
    // field and send button are children and are painted afterwards, on top.
    if (watched == typingBar_ && event->type() == QEvent::Paint) {
        QPainter p(typingBar_);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixels centre the one-pixel pen on a pixel row, which keeps the straight edges
        // sharp. For a bar 400 wide the outline runs from x = 24.5 to 375.5. The row's side
        // margins of 32 therefore leave its buttons 7.5 inside the line.
        const QRectF bar = QRectF(typingBar_->rect()).adjusted(24.5, 0.5, -24.5, -0.5);
        p.setPen(QPen(ventingFade(VentingPalette::get().blue, 0.3), 1));
        p.setBrush(AppTheme::fade255(AppTheme::of(this).lightPanel, AppTheme::isDarkAt(this) ? 10 : 200));
        p.drawRoundedRect(bar, 30, 30);
        return false;
    }
    return Screen::eventFilter(watched, event);
}

QWidget *VentingScreen::companionPill() const { return pill_; }

bool VentingScreen::event(QEvent *e)
{
    // Escape closes the page on a desktop; the key is ours before any shortcut sees it.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
        // triggering a shortcut. That press then reaches keyPressEvent(), which does the closing;
        // nothing closes here.
        e->accept();
        return true;
    }
    return Screen::event(e);
}

void VentingScreen::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Gets Escape when this widget has the focus or when a focused child leaves the key
        // unhandled and Qt passes it up. That is why refresh() keeps the focus inside the page.
        // The event is not handed to Screen afterwards, so the key acts once.
        closeScreen();
        return;
    }
    Screen::keyPressEvent(e);
}

void VentingScreen::layoutOverlays()
{
    // Called once from buildWidgets() and again on each resize. background_ and scroll_ must exist
    // by then, while the scroll content and letter_ may still be null and are checked.
    background_->setGeometry(rect());
    // The column lies inside the safe area; the background behind it runs to the edges.
    scroll_->setGeometry(rect().marginsRemoved(platform::safeAreaInsets(window() ? window()->size() : size())));
    // The content is at least as tall as the viewport, so the column's stretch has room to fill
    // and the controls sit low on the page. Content taller than that keeps its height and scrolls.
    if (QWidget *content = scroll_->widget())
        content->setMinimumHeight(scroll_->viewport()->height());
    // The letter covers the whole page, including the margins that the column leaves free.
    if (letter_)
        letter_->setGeometry(rect());
}

void VentingScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    layoutOverlays();
}

QString VentingScreen::statusText() const
{
    // The order sets the priority: a reply hides the connection state, and the microphone matters
    // once connected. Connected with the microphone off and no reply gives
    // "tap_mic_to_start_chat"; not connected gives "connecting", whatever the microphone does.
    if (currentMode() == VentingMode::Realtime) {
        if (!aiReply_.isEmpty())
            return aiReply_;
        if (isConnected_ && isMicOn_)
            return t(QStringLiteral("listening"));
        if (isConnected_)
            return t(QStringLiteral("tap_mic_to_start_chat"));
        return t(QStringLiteral("connecting"));
    }
    // Tested before typing and transcript, because refresh() puts this text into durationLabel_
    // whenever a recording runs in voice mode and expects the duration there.
    if (isRecording())
        return formatDuration(std::chrono::seconds(recordingSeconds_));
    if (isTextInputMode())
        return t(QStringLiteral("input_text_to_send"));
    // An empty string makes refresh() hide statusLabel_, so no hint stands below the transcript.
    if (showTranscript())
        return {};
    return t(QStringLiteral("hold_to_speak"));
}

namespace {

// A QLabel in a colour of its own: the style sheet fixes label colours, so the colour goes in
// as rich text.
void setColouredText(QLabel *label, const QString &text, const QColor &colour)
{
    // Escaping comes before the line breaks are inserted; the other way round, the br tags would
    // be escaped and shown as text. "a<b" followed by a new line and "c" becomes "a&lt;b<br>c".
    // Both arguments go into one arg() call, so a "%1" inside the text is left as it is. HexArgb
    // keeps the alpha that the faded colours depend on.
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(colour.name(QColor::HexArgb),
                            text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // Gives assistive tools the plain text, without the markup.
    label->setAccessibleName(text);
}

} // namespace

void VentingScreen::refresh()
{
    watch(localeProvider);
    // Controls that go (the call's on a hang-up, the hold button under a card) would take the
    // keyboard focus out of the page with them, and Esc would no longer reach it.
    QWidget *focused = window() ? window()->focusWidget() : nullptr;
    // Has to be read before the first setVisible() below, since hiding a focused widget makes Qt
    // move the focus. It is false when nothing or something outside the page has the focus, and
    // the end of this method then leaves the focus where it is.
    const bool focusHere = focused && isAncestorOf(focused);
    const bool dark = AppTheme::isDarkAt(this);
    const QColor mainText = dark ? AppTheme::of(dark).ink : VentingPalette::get().text;
    const QColor secondary = dark ? AppTheme::fade255(AppTheme::of(dark).ink, 138) : VentingPalette::get().mutedText;
    const bool voice = currentMode() == VentingMode::VoiceInput;
    const bool recording = isRecording();
    const bool typing = isTextInputMode();

    // In the Letter phase the whole column is hidden, yet the code below still updates its
    // widgets, so they are current when it returns.
    scroll_->setVisible(phase_ != Phase::Letter);
    background_->setLook(dark, liquidController_->currentValue().toDouble());

    // Header.
    bar_->setInk(mainText);
    bar_->setLanguage(language());
    title_->setVisible(voice);
    setColouredText(title_, t(QStringLiteral("venting")), mainText);
    pill_->setVisible(voice);
    pill_->setText(t(QStringLiteral("companion")));
    pill_->setIcon(AppIcons::icon(AppIcon::Phone, VentingPalette::get().blue, 16));

    // Centre.
    const Centre c = centre();
    orbBox_->setVisible(c != Centre::ResultCard);
    card_->setVisible(c == Centre::ResultCard);
    // Starts from the orb's present look, so any field not set here keeps its value.
    LiquidOrb::Look look = orb_->look();
    look.dark = dark;
    look.processing = c == Centre::ThinkingOrb;
    look.accent = look.processing ? QColor(Qt::transparent) : VentingPalette::get().rose;
    look.willCancel = willCancel();
    look.swelling = isMicOn_ || recording;
    look.audioLevel = audioLevel_;
    look.phase = liquidController_->currentValue().toDouble();
    look.opacity = introController_->currentValue().toDouble();
    orb_->setLook(look);
    thinkingLabel_->setVisible(c == Centre::ThinkingOrb);
    {
        QFont f = AppTheme::font(16, QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        thinkingLabel_->setFont(f);
        // Turns the animation value into a dot count from 0 to 3. A value of 0.5 gives int(1.5) %
        // 4 = 1 dot, and 0.7 gives int(2.1) % 4 = 2.
        const int dots = int(liquidController_->currentValue().toDouble() * 3) % 4;
        setColouredText(thinkingLabel_, t(QStringLiteral("thinking")) + QString(dots, QLatin1Char('.')),
                        AppTheme::fade255(AppTheme::of(dark).ink, dark ? 178 : 138));
    }
    // This one flag picks between answer and failure throughout the card: typewriter_ with
    // rerecordLink_, or failureLabel_ with rerecordPill_. A new phase that shows an answer has to
    // be added here, or the card would treat it as a failure.
    const bool hasAphorisms = phase_ == Phase::Answering || phase_ == Phase::Answered || phase_ == Phase::Letter;
    typewriter_->setVisible(hasAphorisms);
    failureLabel_->setVisible(!hasAphorisms);
    QFont typed = AppTheme::font(18);
    typewriter_->setStyle(typed, mainText, 2.0);
    if (!hasAphorisms)
        setColouredText(failureLabel_, failure_, mainText);
    acceptButton_->setText(t(QStringLiteral("i_know_what_to_do")));
    acceptButton_->setVisible(isTypingDone());
    rerecordPill_->setVisible(!hasAphorisms);
    rerecordPill_->setText(t(QStringLiteral("rerecord")));
    rerecordPill_->setIcon(AppIcons::icon(AppIcon::Refresh, secondary, 18));
    rerecordLink_->setVisible(hasAphorisms);
    rerecordLink_->setText(t(QStringLiteral("rerecord")));

    // Status line.
    const QString status = statusText();
    // statusText() returns the same aiReply_ in this case, so statusLabel_ is hidden to keep the
    // reply from appearing twice.
    const bool reply = !voice && !aiReply_.isEmpty();
    replyLabel_->setVisible(reply);
    statusLabel_->setVisible(!reply && !recording && !status.isEmpty());
    recordingStatus_->setVisible(voice && recording);
    if (reply) {
        replyLabel_->setStyle(AppTheme::font(16), mainText, Qt::AlignHCenter, 3, 1.5);
        replyLabel_->setText(aiReply_);
    }
    if (statusLabel_->isVisible()) {
        QColor colour = secondary;
        if (voice && typing)
            colour = ventingFade(VentingPalette::get().blue, 0.6);
        else if (voice)
            colour = ventingFade(secondary, 0.4);
        setColouredText(statusLabel_, status, colour);
    }
    if (voice && recording) {
        setColouredText(durationLabel_, status, mainText);
        // Negative offsets are upward, as y grows downwards in Qt. Both comparisons are strict, so
        // a drag exactly at the threshold still shows the two idle hints. Past it, the arrow and
        // hint on that side change colour, and the hint says what a release will do.
        const bool up = dragOffset_ < -kDragThreshold;
        const bool downward = dragOffset_ > kDragThreshold;
        const QColor idleHint = ventingFade(secondary, 0.3);
        const QColor upColour = up ? VentingPalette::get().rose : idleHint;
        const QColor downColour = downward ? VentingPalette::get().blue : idleHint;
        cancelArrow_->setPixmap(AppIcons::pixmap(AppIcon::ArrowUp, upColour, 16));
        typeArrow_->setPixmap(AppIcons::pixmap(AppIcon::ArrowDown, downColour, 16));
        setColouredText(cancelHint_, t(up ? QStringLiteral("release_to_cancel") : QStringLiteral("swipe_up_to_cancel")),
                        upColour);
        setColouredText(typeHint_,
                        t(downward ? QStringLiteral("release_to_input") : QStringLiteral("swipe_down_to_type")),
                        downColour);
    }

    // Controls. The button stays while it is held, so that its release is never lost.
    callControls_->setVisible(!voice);
    typingBar_->setVisible(voice && typing);
    // While a recording runs, a transcript does not hide the button; once the recording has ended,
    // it does.
    holdBox_->setVisible(voice && !typing && (!showTranscript() || recording));
    holdButton_->setLook({dark, recording, willCancel(), willSwitchToText()});
    holdButton_->setAccessibleName(t(QStringLiteral("hold_to_speak")));
    // Needed on every refresh, because the Cancel action depends on whether a recording is running
    // now.
    updateHoldActions();
    const QColor iconColour = (dark ? AppTheme::of(dark).ink : AppTheme::fade255(AppTheme::of(dark).ink, 222));
    typingMic_->setLook(Qt::transparent, {}, AppIcon::Mic, ventingFade(iconColour, 0.6), 22, 0);
    typingMic_->setAccessibleName(t(QStringLiteral("hold_to_speak")));
    sendButton_->setAccessibleName(t(QStringLiteral("input_text_send")));
    if (isMicOn_)
        micButton_->setLook(VentingPalette::get().blue, VentingPalette::get().blue, AppIcon::Mic,
                            AppTheme::of(this).onAction, 28);
    else
        micButton_->setLook(AppTheme::fade255(AppTheme::of(dark).ink, dark ? 20 : 10),
                            AppTheme::fade255(AppTheme::of(dark).ink, dark ? 26 : 20), AppIcon::MicOff,
                            AppTheme::fade255(AppTheme::of(dark).ink, dark ? 128 : 111), 28);
    micButton_->setAccessibleName(t(isMicOn_ ? QStringLiteral("listening") : QStringLiteral("tap_mic_to_start_chat")));
    hangUpButton_->setAccessibleName(t(QStringLiteral("hang_up")));
    // Sets the same minimum as layoutOverlays(), so the content height follows the viewport
    // without waiting for a resize.
    if (QWidget *content = scroll_->widget())
        content->setMinimumHeight(scroll_->viewport()->height());
    QWidget *now = window() ? window()->focusWidget() : nullptr;
    // Acts if the focus was in the page at the start and has since been lost, has left the page,
    // or sits on a hidden widget. It then goes to the main control of the current mode: microphone
    // in a call, text field when typing, hold button otherwise. If that one is hidden too, as the
    // hold button is under a result card, the close button takes it.
    if (focusHere && (!now || !isAncestorOf(now) || !now->isVisibleTo(this))) {
        QWidget *next = holdButton_;
        if (!voice)
            next = micButton_;
        else if (typing)
            next = textField_;
        (next->isVisibleTo(this) ? next : closeButton_)->setFocus();
    }
}

} // namespace vorlo
