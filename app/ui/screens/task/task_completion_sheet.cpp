/*
 * Finishes a task: it shows the time result, optionally collects a photo or video, a place and a
 * note, and writes the completed task. The constructor builds both modes at once and refresh()
 * shows what the state fields call for, so handlers change the fields first and call it
 * afterwards. Skipping writes the task at once, while saving names the media targets, lists them
 * in the ledger, copies the files and then builds the record; both paths meet in writeTask() and
 * close the route with true. Camera, library, location and thumbnail answers arrive later through
 * futures, so their callbacks look at closed_ before touching the interface. onClosed() ends the
 * sheet's work and can be reached more than once.
 */
#include "app/ui/screens/task/task_completion_sheet.h"

#include "app/ui/kit/layout_builder.h"
#include "app/ui/screens/task/task_completion_parts.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/media_ledger.h"
#include "app/data/services/sound_effect_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/platform_brightness.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/fault_point.h"
#include "platform/kit/long_press.h"
#include "platform/kit/media_picker.h"
#include "platform/kit/scroll_indicator.h"
#include "platform/kit/video_thumbnail.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vorlo {

using platform::debugLog;

namespace {

// Truncates toward zero: 59 seconds count as 0 minutes and 90 seconds as 1.
qint64 wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

} // namespace

// ---- pure parts ---------------------------------------------------------------------------

TaskCompletionSheet::TimeDiffInfo TaskCompletionSheet::getTimeDiffInfo(Duration planned, Duration actual)
{
    // Both sides are cut to whole minutes before subtracting, so 25 min 50 s against a planned 25
    // min gives 25 - 25 = 0 and counts as on time.
    const qint64 d = wholeMinutes(actual) - wholeMinutes(planned);
    if (d > 0)
        return {QStringLiteral("+%1 min").arg(d), QStringLiteral("slower"), AppTheme::lightTheme().warningAccent};
    if (d == 0)
        return {QStringLiteral("Perfect!"), QStringLiteral("on time"), AppTheme::lightTheme().accent};
    // d is negative here and is negated for the text, which brings its own minus sign: planned 30
    // and actual 22 give d = -8 and "-8 min".
    return {QStringLiteral("-%1 min").arg(-d), QStringLiteral("faster"), AppTheme::lightTheme().success};
}

QString TaskCompletionSheet::experienceText(Duration actual)
{
    // Ten points plus one for each whole minute: 25 min 40 s gives "+35 XP", and a run under a
    // minute still gives "+10 XP".
    return QStringLiteral("+%1 XP").arg(wholeMinutes(actual) + 10);
}

QString TaskCompletionSheet::placeText(const LocationResult &result)
{
    // An empty address counts like a missing one and falls through to the coordinates, which are
    // printed with four decimals: 52.52 and 13.405 become "52.5200, 13.4050".
    if (result.address() && !result.address()->isEmpty())
        return *result.address();
    return QString::number(result.latitude(), 'f', 4) + QStringLiteral(", ")
        + QString::number(result.longitude(), 'f', 4);
}

// Only works out where a copy would go and writes nothing, so the caller can list the path before
// the file exists. The millisecond time in front keeps picks of the same name apart: photo.jpg for
// the folder "images" becomes something like media/images/1700000000000_photo.jpg under the
// documents folder.
std::optional<QString> TaskCompletionSheet::persistTarget(const std::optional<QString> &source, const QString &folder,
                                                          const QString &documentsFolder)
{
    // A path whose file is no longer there is treated like no media at all, as is an empty path or
    // a folder.
    if (!source || source->isEmpty() || !QFileInfo(*source).isFile())
        return std::nullopt;
    // Only the file's own name goes into the path.
    return documentsFolder + QStringLiteral("/media/") + folder + QLatin1Char('/')
        + QString::number(platform::Clock::now().toMSecsSinceEpoch()) + QLatin1Char('_')
        + QFileInfo(*source).fileName();
}

// Has three outcomes: a path after a copy, an error after a failure, and neither when there was
// nothing to copy. Callers therefore have to test the error; a missing path alone does not mean
// failure.
TaskCompletionSheet::PersistResult TaskCompletionSheet::copyTo(const std::optional<QString> &source,
                                                               const std::optional<QString> &target)
{
    if (!source || !target)
        return {};
    const QString dir = QFileInfo(*target).absolutePath();
    QString error;
    // QFile::copy() does not create folders, so the target's folder has to exist first. mkpath()
    // also succeeds when it is already there.
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("cannot create ") + dir;
    } else {
        QFile file(*source);
        // The source stays where it is. QFile::copy() does not overwrite, so a target that already
        // exists ends in the error branch.
        if (file.copy(*target)) {
            debugLog(QStringLiteral("✅ Persisted file to: ") + *target);
            return {*target, std::nullopt};
        }
        error = file.errorString() + QStringLiteral(" (") + *target + QLatin1Char(')');
    }
    debugLog(QStringLiteral("❌ Error persisting file: ") + error);
    return {std::nullopt, error};
}

// Names the target and copies in one step, without the ledger. onSaveWithRecord() calls the two
// halves separately because it has to list the targets in between.
TaskCompletionSheet::PersistResult TaskCompletionSheet::persistFile(const std::optional<QString> &source,
                                                                    const QString &folder,
                                                                    const QString &documentsFolder)
{
    return copyTo(source, persistTarget(source, folder, documentsFolder));
}

// ---- the sheet ----------------------------------------------------------------------------

TaskCompletionSheet::TaskCompletionSheet(platform::ProviderContainer &container, Task task, Duration actualDuration,
                                         bool playSound, QWidget *parent)
    : Screen(container, platform::displayText(task.title()), parent), task_(std::move(task)),
      actualDuration_(actualDuration), playSound_(playSound)
{
    setObjectName(QStringLiteral("TaskCompletionSheet"));
    language_ = read(localeProvider); // sheets read the language once, when they open
    // A decision that already has a note opens straight in record mode with the note field
    // showing. The text itself is filled in further down, once the field exists.
    if (task_.isDecision() && task_.journalNote()) {
        isRecordMode_ = true;
        showNote_ = true;
    }

    checkAnimController_ = new QVariantAnimation(lifetime().context());
    checkAnimController_->setDuration(600);
    checkAnimController_->setStartValue(0.0);
    checkAnimController_->setEndValue(1.0);
    // OutBack runs a little past the end value before settling, so the check row briefly gets a
    // scale above 1.0.
    checkAnimController_->setEasingCurve(QEasingCurve::OutBack);
    // Only set up here; afterFirstFrame() starts it, so the camera is not warmed up while the
    // sheet is still being built.
    warmUpTimer_ = lifetime().timer(kCameraWarmUpDelayMs, true);
    connect(warmUpTimer_, &QTimer::timeout, this, [this] {
        // onClosed() releases the camera, and a timeout handled after that must not warm it up
        // again.
        if (!closed_)
            (void)CameraService::instance().prewarm();
    });

    scroll_ = new ScrollView(accessibleName(), QAccessible::Pane, this);
    auto *content = new QWidget;
    scroll_->setWidget(content);
    auto *handle = SheetFrame::dragHandle(content);

    checkRow_ = new detail::CompletionCheckRow(experienceText(actualDuration_), content);
    // Only the lower side is clamped, so a negative scale never reaches the row while the
    // overshoot above 1.0 stays visible.
    connect(checkAnimController_, &QVariantAnimation::valueChanged, checkRow_,
            [this](const QVariant &value) { checkRow_->setScale(std::max(0.0, value.toDouble())); });

    title_ = new QLabel(platform::displayText(task_.title()), content);
    title_->setObjectName(QStringLiteral("completion_title"));
    title_->setFont(AppTheme::font(20, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);

    summary_ = nullptr;
    // A decision gets no time summary. summary_ then stays null, and code that uses it has to
    // check, as the layout step below does.
    if (!task_.isDecision()) {
        summary_ = new detail::CompletionSummary(task_, actualDuration_, language_, content);
        summary_->setObjectName(QStringLiteral("completion_summary"));
    }

    // Initial mode: skip (one part) and add record (two parts).
    initialButtons_ = new QWidget(content);
    skipButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_skip"), language_), initialButtons_);
    skipButton_->setObjectName(QStringLiteral("journal_skip"));
    AppTheme::setRole(skipButton_, StyleRole::Outlined);
    addRecordButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_add_record"), language_),
                                       initialButtons_);
    addRecordButton_->setObjectName(QStringLiteral("journal_add_record"));
    // Icons drawn with these colours are made once in the constructor; refresh() does not redo
    // them.
    const ThemeData &theme = AppTheme::of(read(darkThemeProvider));
    addRecordButton_->setIcon(AppIcons::icon(AppIcon::AddPhoto, theme.onPrimary, 18));
    for (auto *b : {skipButton_, addRecordButton_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
    }
    connect(skipButton_, &QPushButton::clicked, this, [this] { onSkip(); });
    connect(addRecordButton_, &QPushButton::clicked, this, [this] { onAddRecord(); });

    // Record mode.
    recordPanel_ = new QWidget(content);
    preview_ = new detail::CompletionMediaPreview(recordPanel_);
    preview_->setObjectName(QStringLiteral("completion_media"));
    platform::setAccessible(preview_, AppStrings::get(QStringLiteral("journal_media"), language_),
                            QAccessible::Graphic);
    preview_->onClose = [this] { removeMedia(); };
    preview_->onTap = [this] { openVideo(); };
    // The close mark is just a rectangle inside the preview, not a widget of its own, so removal
    // is also offered to assistive tools as a named action. Pressing does the same as a tap:
    // openVideo() plays a video and does nothing for a photo.
    platform::setAccessibleBehaviour(
        preview_,
        {.press = [this] { openVideo(); },
         .actions = {{AppStrings::get(QStringLiteral("journal_remove"), language_), [this] { removeMedia(); }}}});

    captureButton_ = new detail::CompactActionButton(recordPanel_);
    captureButton_->setObjectName(QStringLiteral("completion_capture"));
    galleryButton_ = new detail::CompactActionButton(recordPanel_);
    galleryButton_->setObjectName(QStringLiteral("completion_gallery"));
    locationButton_ = new detail::CompactActionButton(recordPanel_);
    locationButton_->setObjectName(QStringLiteral("completion_location"));
    noteButton_ = new detail::CompactActionButton(recordPanel_);
    noteButton_->setObjectName(QStringLiteral("completion_note"));
    for (auto *b : {captureButton_, galleryButton_, locationButton_, noteButton_})
        platform::setAccessible(b, QStringLiteral(" "), QAccessible::Button);
    // Tap and long press both hand over to the camera.
    captureButton_->onTap = [this] { openCustomCamera(); };
    auto *press = new platform::LongPressDetector(captureButton_);
    connect(press, &platform::LongPressDetector::longPressStarted, this, [this] { openCustomCamera(); });
    galleryButton_->onTap = [this] { pickFromGallery(); };
    locationButton_->onTap = [this] { toggleLocation(); };
    noteButton_->onTap = [this] {
        // Closing the field only hides it. The text stays, keeps the button active and is still
        // read by saveRecord().
        showNote_ = !showNote_;
        refresh();
        // Comes after refresh(), so the field is already visible when it takes the focus.
        if (showNote_)
            noteEdit_->setFocus();
    };

    noteEdit_ = new QPlainTextEdit(recordPanel_);
    noteEdit_->setObjectName(QStringLiteral("completion_note_field"));
    noteEdit_->setPlaceholderText(AppStrings::get(QStringLiteral("journal_note_hint"), language_));
    noteEdit_->setAccessibleName(AppStrings::get(QStringLiteral("journal_note"), language_));
    noteEdit_->setTabChangesFocus(true);
    AppTheme::setRole(noteEdit_, StyleRole::FilledField); // filled, without a border
    platform::ScrollIndicator::attach(noteEdit_);
    // Room for three text lines plus 22: with a line spacing of 20 the field is 82 high.
    noteEdit_->setFixedHeight(QFontMetrics(AppTheme::font(theme.bodyFontSize)).lineSpacing() * 3 + 22);
    // Filled before textChanged is connected. The handler calls refresh(), which uses the counter,
    // the place line and the save button, and none of these exist yet. The length is cut here
    // because the handler that enforces the limit is not listening either.
    if (isRecordMode_ && task_.journalNote())
        noteEdit_->setPlainText(task_.journalNote()->left(kNoteMaxLength));
    noteCounter_ = new QLabel(recordPanel_);
    AppTheme::setRole(noteCounter_, StyleRole::Secondary);
    noteCounter_->setAlignment(Qt::AlignRight);
    connect(noteEdit_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = noteEdit_->toPlainText();
        // Text over the limit, whether typed or pasted, is cut back to its first kNoteMaxLength
        // characters. Without the blocker setPlainText() would call this handler again from inside
        // itself. It also puts the cursor at the start, so the cursor is moved to the end for
        // typing to go on there.
        if (text.size() > kNoteMaxLength) {
            QSignalBlocker block(noteEdit_);
            noteEdit_->setPlainText(text.left(kNoteMaxLength));
            noteEdit_->moveCursor(QTextCursor::End);
        }
        refresh();
    });

    placeLine_ = new QWidget(recordPanel_);
    auto *mapIcon = new QLabel(placeLine_);
    mapIcon->setPixmap(AppIcons::pixmap(AppIcon::Map, theme.mutedText, 14));
    placeText_ = new QLabel(placeLine_);
    placeText_->setObjectName(QStringLiteral("completion_place"));
    AppTheme::setRole(placeText_, StyleRole::Secondary);
    // The label's own text width is ignored, so a long address cannot push the sheet wider;
    // refresh() shortens the text to the width the label gets.
    placeText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    saveButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_save"), language_), recordPanel_);
    saveButton_->setObjectName(QStringLiteral("journal_save"));
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setMinimumHeight(48);
    connect(saveButton_, &QPushButton::clicked, this, [this] { onSaveWithRecord(); });

    using namespace layout;
    Column{Margins{0, 0, 0, 0}, scroll_}.attachTo(this);
    SheetFrame::attach(this, 28, SheetFrame::Ground::Card);
    // The stretch factors share what the spacing leaves: in a row 312 wide, 300 remain, 100 for
    // skip and 200 for add record.
    Row{Margins{0, 0, 0, 0}, Spacing{12}, Item{skipButton_, 1}, Item{addRecordButton_, 2}}.attachTo(initialButtons_);
    Row{Margins{4, 0, 4, 0}, Spacing{6}, mapIcon, Item{placeText_, 1}}.attachTo(placeLine_);
    Column{Margins{0, 0, 0, 0},
           Spacing{12},
           preview_,
           Row{Spacing{0}, Stretch{}, captureButton_, Stretch{}, galleryButton_, Stretch{}, locationButton_, Stretch{},
               noteButton_, Stretch{}},
           noteEdit_,
           noteCounter_,
           placeLine_,
           saveButton_}
        .attachTo(recordPanel_);
    auto *column = Column{
        Margins{24, 10, 24, 24},
        Spacing{0},
        Item{handle, 0, Qt::AlignHCenter},
        Space{16},
        checkRow_,
        Space{12},
        title_,
        Space{16}}.attachTo(content);
    if (summary_)
        append(column, {summary_, Space{20}});
    // Both mode panels sit in the same column. refresh() keeps exactly one of them visible, so the
    // other takes no room.
    append(column, {initialButtons_, recordPanel_, Stretch{}});

    refreshNow();
}

// Covers a sheet that is deleted without having been closed first. After a normal close, closed_
// is already set and the call returns at once.
TaskCompletionSheet::~TaskCompletionSheet() { onClosed(); }

// Opens the sheet and answers whether the task was written. alongWithTask is kept until
// writeTask(), which calls it inside the same write group as the task.
QFuture<bool> TaskCompletionSheet::show(platform::ProviderContainer &container, const Task &task,
                                        Duration actualDuration, bool playSound, platform::Navigator *navigator,
                                        std::function<void(const Task &)> alongWithTask)
{
    if (!navigator)
        navigator = platform::navigatorKey.navigator();
    // With no navigator to show the sheet on, the caller still gets a future that is already
    // finished, holding false, so code waiting on it goes on normally.
    if (!navigator) {
        QPromise<bool> p;
        p.start();
        p.addResult(false);
        p.finish();
        return p.future();
    }
    auto *sheet = new TaskCompletionSheet(container, task, actualDuration, playSound);
    sheet->alongWithTask_ = std::move(alongWithTask);
    platform::SheetOptions options = SheetFrame::options(QStringLiteral("TaskCompletionSheet"));
    options.isScrollControlled = true;
    // The route closes with true once the task is written; any other way out carries nothing.
    return navigator->showModalBottomSheet(sheet, options).then([](const std::any &result) {
        // The pointer form of any_cast gives null for an empty or differently typed result instead
        // of throwing, so a dismissed sheet reads as false.
        const bool *written = std::any_cast<bool>(&result);
        return written && *written;
    });
}

QString TaskCompletionSheet::note() const { return noteEdit_->toPlainText(); }

bool TaskCompletionSheet::debugToasts() { return read(debugLogEnabledProvider); }

// Brings every changing widget in line with the fields and the note text without altering either,
// so it can be called as often as needed. A handler that changes a field has to call it, or the
// sheet keeps showing the old state.
void TaskCompletionSheet::refresh()
{
    initialButtons_->setVisible(!isRecordMode_);
    recordPanel_->setVisible(isRecordMode_);
    // Both paths can be set at once: for a video, imagePath_ holds its thumbnail. A video still
    // waiting for a thumbnail has only videoPath_ and must show the preview too.
    const bool hasMedia = imagePath_ || videoPath_;
    preview_->setVisible(hasMedia);
    preview_->set(imagePath_, videoPath_.has_value(), isMirrored_, isGeneratingThumbnail_);
    captureButton_->set(AppIcon::Camera, AppStrings::get(QStringLiteral("journal_capture_button"), language_));
    galleryButton_->set(AppIcon::PhotoLibrary, AppStrings::get(QStringLiteral("journal_gallery"), language_));
    locationButton_->set(locationText_ ? AppIcon::LocationOn : AppIcon::LocationOff,
                         locationText_ ? AppStrings::get(QStringLiteral("journal_location_found"), language_)
                                       : AppStrings::get(QStringLiteral("journal_location"), language_),
                         locationText_.has_value(), isLocating_);
    const bool hasNote = !noteEdit_->toPlainText().isEmpty();
    noteButton_->set(hasNote ? AppIcon::EditNote : AppIcon::Notes,
                     AppStrings::get(QStringLiteral("journal_note"), language_), hasNote);
    noteEdit_->setVisible(showNote_);
    noteCounter_->setVisible(showNote_);
    noteCounter_->setText(QStringLiteral("%1/%2").arg(noteEdit_->toPlainText().size()).arg(kNoteMaxLength));
    // The open note field takes the place line's room. The location button stays active meanwhile,
    // so a found place is still recognizable.
    placeLine_->setVisible(locationText_ && !showNote_);
    if (locationText_) {
        // Shortened to the label's present width but never to less than 80, so a label that is 30
        // wide still gets text cut for 80. The tooltip carries the full place.
        placeText_->setText(QFontMetrics(placeText_->font())
                                .elidedText(*locationText_, Qt::ElideRight, std::max(80, placeText_->width())));
        placeText_->setToolTip(*locationText_);
    }
    // While the copies are being made neither button may start another write; saveFailed() clears
    // saving_ and refreshes so the user can try again.
    saveButton_->setEnabled(!saving_);
    skipButton_->setEnabled(!saving_);
    // The sheet grows with what it shows (record mode, media, note).
    scroll_->widget()->updateGeometry();
    scroll_->updateGeometry();
    if (layout())
        layout()->invalidate();
    updateGeometry();
}

void TaskCompletionSheet::showEvent(QShowEvent *event)
{
    Screen::showEvent(event);
    // A widget can be shown again after being hidden. The flag keeps the sound, the animation and
    // the location lookup to the first time.
    if (!firstFrameDone_) {
        firstFrameDone_ = true;
        // A zero delay returns to the event loop first, so the start work does not hold up the
        // showing itself.
        lifetime().singleShot(0, [this] { afterFirstFrame(); });
    }
}

void TaskCompletionSheet::afterFirstFrame()
{
    // The sheet may have closed between the show event and this call.
    if (closed_)
        return;
    if (playSound_)
        (void)read(soundEffectServiceProvider)->playSuccess();
    checkAnimController_->start();
    fetchLocationOnStart();
    warmUpTimer_->start();
}

// Looks up the place without being asked. A failure simply leaves the place empty, and isLocating_
// is not set, so the button shows no spinner; toggleLocation() is the variant that reports back to
// the user.
void TaskCompletionSheet::fetchLocationOnStart()
{
    QFuture<std::optional<LocationResult>> f;
    try {
        f = LocationService::instance().getCurrentLocation();
    } catch (...) {
        return; // silent
    }
    lifetime().whenFinished(f, [this](const QFuture<std::optional<LocationResult>> &done) {
        // A failed or cancelled future carries no result, so it ends here quietly.
        if (closed_ || done.resultCount() == 0)
            return;
        try {
            if (const auto result = done.result()) {
                locationText_ = placeText(*result);
                refresh();
            }
        } catch (...) {
            // the silent fetch never reports
        }
    });
}

void TaskCompletionSheet::onClosed()
{
    if (closed_)
        return;
    // Set before the clean-up, so that a second call turns back above and callbacks still on their
    // way see a closed sheet.
    closed_ = true;
    warmUpTimer_->stop();
    checkAnimController_->stop();
    CameraService::instance().release();
    // A saved record names its own copy in the documents folder: the pick's copy is done with.
    releasePicked(imagePath_);
}

// Gives an image path back to the picker service. Call it while imagePath_ still holds the old
// value, before replacing or clearing the field; an empty optional does nothing.
void TaskCompletionSheet::releasePicked(const std::optional<QString> &path)
{
    if (path)
        read(mediaPickerProvider)->release(*path);
}

void TaskCompletionSheet::onAddRecord()
{
    HapticHelper(container()).mediumImpact();
    // The pressed button goes with its row: the keyboard moves on to the record's first action.
    QWidget *focused = QApplication::focusWidget();
    // Has to be asked before refresh() hides the button row, because a hidden widget loses the
    // focus and the answer would then be no.
    const bool focusWasHere = focused && initialButtons_->isAncestorOf(focused);
    isRecordMode_ = true;
    refresh();
    if (focusWasHere)
        captureButton_->setFocus(Qt::OtherFocusReason);
}

void TaskCompletionSheet::writeTask(const Task &task, const QStringList &media)
{
    // Set before anything is written, so a further tap on skip or save turns back even while the
    // route is still closing.
    written_ = true;
    auto storage = read(storageServiceProvider);
    // The task, what the opener stores with it (the run's experience points) and the end of
    // its media's time in the ledger reach the file together, or none of them does.
    {
        // The group lives until the end of this block, so everything stored inside belongs to it,
        // and a new write that must stand or fall with the task has to go in here as well. Without
        // a store the optional stays empty and the writes go ungrouped.
        std::optional<platform::PreferencesStore::WriteGroup> group;
        if (storage && storage->store())
            group.emplace(*storage->store());
        auto repository = read(taskRepositoryProvider);
        if (task.isDecision())
            repository->addTask(task);
        else
            repository->updateTask(task);
        platform::faultPoint("finish: task queued");
        if (alongWithTask_)
            alongWithTask_(task);
        // Empty for a skip or a save without media. Otherwise it holds the same targets that
        // onSaveWithRecord() listed, which from now on belong to the task.
        if (!media.isEmpty())
            MediaLedger(storage, read(documentsFolderProvider)).settle(media);
    }
    platform::faultPoint("finish: task written");
}

void TaskCompletionSheet::onSkip()
{
    // Keeps the task from being written a second time, by a running save or by a repeated tap.
    if (saving_ || written_)
        return;
    HapticHelper(container()).mediumImpact();
    // Only the time, the finish moment and the completed flag are passed on: a place found by the
    // silent lookup is not recorded when the user skips.
    writeTask(
        task_.copyWith({.actualDuration = actualDuration_, .completedAt = platform::Clock::now(), .isCompleted = true}),
        {});
    closeRoute(true);
}

// Saves in a fixed order: name the targets, list them in the ledger, copy the files, write the
// record. Listing is asynchronous, so with media the method returns before anything is copied, and
// saving_ bridges that gap.
void TaskCompletionSheet::onSaveWithRecord()
{
    if (saving_ || written_)
        return;
    saving_ = true;
    refresh();
    HapticHelper(container()).heavyImpact();
    debugLog(QStringLiteral("💾 Saving task - Processing media..."));
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("💾 Persisting media files..."));
    const QString documents = read(documentsFolderProvider);
    // The callback below runs later, when the fields may already hold other media. These copies
    // keep each source together with the target named for it.
    const std::optional<QString> image = imagePath_;
    const std::optional<QString> video = videoPath_;
    const std::optional<QString> imageTarget = persistTarget(image, QStringLiteral("images"), documents);
    const std::optional<QString> videoTarget = persistTarget(video, QStringLiteral("videos"), documents);
    QStringList targets;
    for (const auto &t : {imageTarget, videoTarget})
        if (t)
            targets.append(*t);
    // With nothing to copy there is nothing to list, so the record is written right away.
    if (targets.isEmpty())
        return saveRecord({}, {}, {});
    // The copies are listed, on disk, before they are made: a kill after a copy and before the
    // record leaves a file the next start knows to remove.
    MediaLedger ledger(read(storageServiceProvider), documents);
    lifetime().whenFinished(
        ledger.expect(targets), [this, image, video, imageTarget, videoTarget, targets](const QFuture<void> &listed) {
            // If listing failed, nothing has been copied yet: the entries are withdrawn here and
            // saveFailed() gets an empty list because there are no files to delete. The ledger is
            // built anew since the local one above is gone by the time this runs.
            if (!platform::exceptionText(listed).isEmpty()) {
                MediaLedger(read(storageServiceProvider), read(documentsFolderProvider)).settle(targets);
                return saveFailed({});
            }
            platform::faultPoint("finish: media listed");
            const PersistResult copiedImage = copyTo(image, imageTarget);
            platform::faultPoint("finish: photo copied");
            // After a failed image the video is not attempted. The empty result carries no error,
            // so the check below then rests on the image's error alone.
            const PersistResult copiedVideo = copiedImage.error ? PersistResult{} : copyTo(video, videoTarget);
            platform::faultPoint("finish: media copied");
            if (copiedImage.error || copiedVideo.error) {
                // Nothing is written with a path into the temporary folder: the user retries, or
                // removes the media and saves without them.
                return saveFailed(targets);
            }
            saveRecord(copiedImage.path, copiedVideo.path, targets);
        });
}

// Undoes a failed save and leaves the picked media attached for another try. The list may name
// files that were never made, for instance when the image was copied and the video failed;
// removing a missing file just returns false.
void TaskCompletionSheet::saveFailed(const QStringList &targets)
{
    for (const QString &t : targets)
        QFile::remove(t);
    // The files go first and their entries second: if the program stops in between, the ledger
    // still names what is left to remove.
    if (!targets.isEmpty())
        MediaLedger(read(storageServiceProvider), read(documentsFolderProvider)).settle(targets);
    saving_ = false;
    showError(AppStrings::get(QStringLiteral("journal_media_not_saved"), language_));
    if (!closed_)
        refresh();
}

// The last step of a save. image and video are paths of the finished copies, not of the picks, and
// media lists the targets that writeTask() settles in the ledger.
void TaskCompletionSheet::saveRecord(const std::optional<QString> &image, const std::optional<QString> &video,
                                     const QStringList &media)
{
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("💾 Media persisted: ")
                                 + (videoPath_ ? QStringLiteral("video") : QStringLiteral("photo")));
    // Trimmed before the check, so a note made only of spaces or line breaks is not recorded.
    const QString trimmed = noteEdit_->toPlainText().trimmed();
    Task::Changes changes{.actualDuration = actualDuration_,
                          .completedAt = platform::Clock::now(),
                          .isCompleted = true,
                          .journalMediaMirrored = isMirrored_};
    if (image)
        changes.journalImagePath = image;
    if (video)
        changes.journalVideoPath = video;
    if (locationText_)
        changes.journalLocation = locationText_;
    if (!trimmed.isEmpty())
        changes.journalNote = trimmed;
    writeTask(task_.copyWith(changes), media);
    saving_ = false;
    // A sheet closed while the copies were being made still gets its record written; only closing
    // the route falls away.
    if (!closed_)
        closeRoute(true);
}

// Silent once the sheet is closed, so callbacks can call it without checking first.
void TaskCompletionSheet::showError(const QString &message)
{
    if (!closed_)
        SnackBarHelper::showError(message);
}

// One button with three answers: a place already set is cleared, a tap during a running lookup is
// ignored, and otherwise a new lookup starts.
void TaskCompletionSheet::toggleLocation()
{
    HapticHelper(container()).selectionClick();
    if (locationText_) {
        locationText_.reset();
        refresh();
        return;
    }
    if (isLocating_)
        return;
    // Set before the request so that a second tap turns back above. A path that ends the lookup
    // has to reset it, or the spinner stays and further taps are ignored.
    isLocating_ = true;
    refresh();
    QFuture<std::optional<LocationResult>> f;
    // A failure can come as an exception right from the call, before there is a future, or later
    // through the future, so it is handled here and again in the callback.
    try {
        f = LocationService::instance().getCurrentLocation();
    } catch (const std::exception &e) {
        isLocating_ = false;
        showError(QStringLiteral("Could not get location: ") + platform::errorText(e));
        refresh();
        return;
    }
    lifetime().whenFinished(f, [this](const QFuture<std::optional<LocationResult>> &done) {
        try {
            // waitForFinished() cannot be called on the const reference, so it runs on a copy that
            // shares the same state. The future is already finished, so nothing blocks.
            QFuture<std::optional<LocationResult>>(done).waitForFinished(); // rethrows a failure
            const std::optional<LocationResult> result = done.resultCount() > 0 ? done.result() : std::nullopt;
            if (!result) {
                showError(QStringLiteral("Could not get location. Check permissions."));
            } else if (!closed_) {
                locationText_ = placeText(*result);
                HapticHelper(container()).mediumImpact();
            }
        } catch (const std::exception &e) {
            showError(QStringLiteral("Could not get location: ") + platform::errorText(e));
        }
        // Reached after success, an empty result and a caught error alike, so the button becomes
        // usable again in each case.
        isLocating_ = false;
        if (!closed_)
            refresh();
    });
}

// Works in two steps: a small sheet asks for photo or video, and the matching picker opens only
// after that sheet has closed with an answer.
void TaskCompletionSheet::pickFromGallery()
{
    HapticHelper(container()).selectionClick();
    auto *nav = navigator();
    if (!nav)
        return;
    auto *choice = new detail::LibraryChoiceSheet(container(), language_);
    choice->setObjectName(QStringLiteral("LibraryChoiceSheet"));
    platform::SheetOptions options;
    options.name = QStringLiteral("LibraryChoiceSheet");
    options.transparentBackground = true;
    lifetime().whenFinished(nav->showModalBottomSheet(choice, options), [this](const QFuture<std::any> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        const std::any result = f.result();
        // Dismissing the sheet without a choice carries no LibraryChoice, so the cast gives null
        // and the present media stay as they are.
        const auto *picked = std::any_cast<detail::LibraryChoice>(&result);
        if (!picked)
            return;
        if (*picked == detail::LibraryChoice::Photo)
            pickPhoto();
        else
            pickVideo();
    });
}

void TaskCompletionSheet::pickPhoto()
{
    auto picker = read(mediaPickerProvider);
    lifetime().whenFinished(picker->pickImage(1920, 1920, 80), [this](const QFuture<std::optional<QString>> &f) {
        if (closed_)
            return;
        const std::optional<QString> path = platform::MediaPicker::picked(f);
        if (!path)
            return;
        // Makes a thumbnail still under way for an earlier video out of date; its late result
        // would otherwise replace the photo chosen here.
        ++thumbnailRequest_;
        // If the same path comes back, releasing it would give up the very file that is about to
        // be shown.
        if (imagePath_ != path)
            releasePicked(imagePath_);
        imagePath_ = path;
        videoPath_.reset();
        isMirrored_ = false;
        isGeneratingThumbnail_ = false;
        refresh();
    });
}

void TaskCompletionSheet::pickVideo()
{
    auto picker = read(mediaPickerProvider);
    lifetime().whenFinished(picker->pickVideo(), [this](const QFuture<std::optional<QString>> &f) {
        if (closed_)
            return;
        const std::optional<QString> path = platform::MediaPicker::picked(f);
        if (!path)
            return;
        videoPath_ = path;
        // The old photo or thumbnail belongs to the media being replaced, so it goes now and the
        // preview does not show it for the new video.
        releasePicked(imagePath_);
        imagePath_.reset();
        isMirrored_ = false;
        refresh();
        // Raises thumbnailRequest_ itself, which is why this method does not, unlike pickPhoto().
        generateThumbnail(*path);
    });
}

void TaskCompletionSheet::generateThumbnail(const QString &videoPath)
{
    // Each request remembers its own number. If this one is 4 and removeMedia() then raises the
    // counter to 5, the result of 4 is dropped on arrival. A dropped result leaves
    // isGeneratingThumbnail_ alone, because whoever raised the counter has already set it for the
    // new media.
    const int request = ++thumbnailRequest_;
    isGeneratingThumbnail_ = true;
    refresh();
    platform::ThumbnailRequest r;
    r.videoPath = videoPath;
    r.folder = read(temporaryFolderProvider);
    r.format = platform::ThumbnailFormat::Png;
    r.maxWidth = 1080;
    r.maxHeight = 1920;
    r.quality = 85;
    lifetime().whenFinished(platform::videoThumbnailFile(r), [this, request](const QFuture<std::optional<QString>> &f) {
        if (request != thumbnailRequest_) // the media changed meanwhile
            return;
        std::optional<QString> thumb;
        try {
            QFuture<std::optional<QString>>(f).waitForFinished(); // rethrows a failure
            if (f.resultCount() > 0)
                thumb = f.result();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error generating thumbnail: ") + platform::errorText(e));
        }
        if (closed_)
            return;
        // Without a thumbnail the video stays attached, only without a picture; the failure goes
        // to the log and not to the user.
        if (thumb)
            imagePath_ = thumb;
        isGeneratingThumbnail_ = false;
        refresh();
    });
}

void TaskCompletionSheet::openCustomCamera()
{
    HapticHelper(container()).selectionClick();
    auto *nav = navigator();
    if (!nav || closed_)
        return;
    platform::RouteOptions options;
    options.name = QStringLiteral("CameraScreen");
    lifetime().whenFinished(nav->push(new CameraScreen(container()), options), [this](const QFuture<std::any> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        const std::any result = f.result();
        // Leaving the camera without a capture yields no CameraResult, and the media attached
        // before remain.
        if (const auto *capture = std::any_cast<CameraResult>(&result))
            attachCameraResult(*capture);
    });
}

void TaskCompletionSheet::attachCameraResult(const CameraResult &result)
{
    const QString &path = result.path;
    const QString type = result.type();
    // An empty thumbnail path is turned into none, so the check at the end can tell that one still
    // has to be made.
    const std::optional<QString> thumbnail = result.thumbnail && !result.thumbnail->isEmpty() ? result.thumbnail
                                                                                              : std::nullopt;
    const bool mirrored = result.mirrored;
    const QString flag = mirrored ? QStringLiteral("true") : QStringLiteral("false");
    debugLog(QStringLiteral("📸 Received from camera - type: ") + type + QStringLiteral(", mirrored: ") + flag);
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("📸 Received: type=") + type + QStringLiteral(", mirrored=") + flag);
    // An empty path means there is no capture. Returning before any field is touched keeps the
    // present media.
    if (path.isEmpty())
        return;
    // From here on the old media are replaced: pending thumbnails are outdated first, then the old
    // image is released while imagePath_ still names it.
    ++thumbnailRequest_;
    isGeneratingThumbnail_ = false;
    releasePicked(imagePath_);
    if (result.isVideo) {
        videoPath_ = path;
        imagePath_ = thumbnail;
    } else {
        imagePath_ = path;
        videoPath_.reset();
    }
    // Kept with the media: the preview, the video player and the saved record all take it from
    // this field. Library picks reset it to false.
    isMirrored_ = mirrored;
    debugLog(QStringLiteral("📸 Set _isMirrored = ") + flag);
    refresh();
    // Has to follow the reset of isGeneratingThumbnail_ above, since generateThumbnail() sets it
    // again for its own request.
    if (result.isVideo && !thumbnail)
        generateThumbnail(path);
}

// Clears only the media. The sheet stays in record mode, and the note and the place are kept.
void TaskCompletionSheet::removeMedia()
{
    HapticHelper(container()).mediumImpact();
    // Without this, a thumbnail finishing later would put a picture back after the user removed
    // the media.
    ++thumbnailRequest_;
    releasePicked(imagePath_);
    imagePath_.reset();
    videoPath_.reset();
    isMirrored_ = false;
    isGeneratingThumbnail_ = false;
    refresh();
}

void TaskCompletionSheet::openVideo()
{
    // Taps on the preview arrive here for photos as well, and those have nothing to play.
    if (!videoPath_)
        return;
    if (auto *nav = navigator()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("VideoPlayerDialog");
        options.fullScreen = true;
        nav->showDialog(new VideoPlayerDialog(container(), *videoPath_, isMirrored_), options);
    }
}

} // namespace vorlo
