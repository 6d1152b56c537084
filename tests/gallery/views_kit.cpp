// The dialog, overlay and layout kit.

#include "gallery/gallery.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/custom_loading_overlay.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/kit/glass_container.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/home/main_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

// Looks a key up in the app's string table for the scene's language, so the kit is drawn with the
// app's own wording in whichever language the scene asks for.
QString tr(const Scene &s, const char *key) { return AppStrings::get(QString::fromLatin1(key), s.language()); }

// A page with enough on it to show the blur behind a dialog.
QWidget *busyPage(Scene &s)
{
    auto *page = new PlaceholderPage(s.container(), tr(s, "vorlo"));
    return page;
}

// Shows one dialog over the busy page. A count below 1 still gives the ok button, and one above 3
// adds nothing further.
void dialog(Scene &s, int actions, bool longText)
{
    s.setRoot(busyPage(s));
    QList<QWidget *> buttons;
    // The buttons join the row from left to right, the optional ones first: 1 gives ok alone, 2
    // gives cancel and ok, 3 gives save as routine, cancel and ok.
    if (actions >= 3)
        buttons << CustomDialog::actionButton(tr(s, "save_as_routine"), CustomDialog::ActionStyle::Text);
    if (actions >= 2)
        buttons << CustomDialog::actionButton(tr(s, "cancel"), CustomDialog::ActionStyle::Muted);
    buttons << CustomDialog::actionButton(tr(s, "ok_cool"));
    QString text = tr(s, "clear_data_confirm");
    // Six more copies after the first make seven paragraphs, so the text outgrows the dialog and
    // has to scroll.
    if (longText)
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("\n\n") + tr(s, "clear_data_confirm");
    CustomDialog::show(s.navigator(), new CustomDialog(tr(s, "clear_data"), text, buttons), true);
}

} // namespace

VORLO_GALLERY_VIEW(custom_dialog_one_action, [](Scene &s) { dialog(s, 1, false); });
VORLO_GALLERY_VIEW_SIZES(custom_dialog_two_actions, (QList<QSize>{{844, 390}}), [](Scene &s) { dialog(s, 2, false); });
VORLO_GALLERY_VIEW_SIZES(custom_dialog_three_actions, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { dialog(s, 3, false); });
VORLO_GALLERY_VIEW_SIZES(custom_dialog_scrolling, (QList<QSize>{{844, 390}}), [](Scene &s) { dialog(s, 2, true); });

VORLO_GALLERY_VIEW(custom_loading_overlay, [](Scene &s) {
    s.setRoot(busyPage(s));
    // Fixes the quote at index 2, so that the picture is the same on each run. It has to be in
    // place before the overlay is built.
    CustomLoadingOverlay::setQuotePicker([] { return 2; });
    s.navigator()->push(new CustomLoadingOverlay(s.container(), tr(s, "generating")));
    // The picker belongs to the class, not to this overlay: left in place, it would carry over to
    // overlays made later in the same process.
    CustomLoadingOverlay::setQuotePicker({});
});

VORLO_GALLERY_VIEW_SIZES(empty_state_and_glass, (QList<QSize>{{1000, 700}}), [](Scene &s) {
    auto *page = new platform::Screen(s.container(), QStringLiteral("kit"));
    page->setObjectName(QStringLiteral("PlaceholderPage"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 60, 20, 20);
    layout->setSpacing(20);
    for (const char *key : {"tap_to_start", "no_tasks_today_hint"}) {
        auto *text = new QLabel(tr(s, key));
        text->setWordWrap(true);
        // The glass is tuned by theme: the dark one blurs twice as much (20 against 10) at a fifth
        // of the opacity (0.08 against 0.4).
        auto *glass = new GlassContainer(text,
                                         {.borderRadius = 24,
                                          .blur = s.dark() ? 20.0 : 10.0,
                                          .opacity = s.dark() ? 0.08 : 0.4,
                                          .padding = {20, 20, 20, 20}});
        layout->addWidget(glass);
    }
    // The stretch of 1 hands the empty state the height that the two glass panels leave over. Its
    // button is drawn but does nothing, as the callback is empty.
    layout->addWidget(
        new EmptyStateWidget(
            AppIcon::AddTask, tr(s, "tap_to_start"), tr(s, "no_tasks_today_hint"), [] {}, tr(s, "create_task")),
        1);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ResponsiveCenter(column));
    s.setRoot(page);
});

// The player playing the committed clip: the frame fitted with bars, pause in the centre, the
// progress bar with the position and the length, the close button.
VORLO_GALLERY_VIEW_PLAYING(video_player_dialog_playing, [](Scene &s) {
    s.setRoot(busyPage(s));
    auto *video = new VideoPlayerDialog(s.container(), gallery::clipPath(), false);
    s.navigator()->showDialog(video, {.fullScreen = true});
    // A failure ends the wait as well, so a clip that cannot be opened does not use up the whole
    // time limit. Otherwise the player must be initialized, in its playing state and have a valid
    // rectangle for the picture.
    const auto playing = [video] {
        return video->hasFailed()
            || (video->isInitialized() && video->player()->state() == platform::MediaPlayback::State::Playing
                && video->videoRect().isValid());
    };
    // The media backend decodes in its own time, more slowly on a loaded machine; one that gave
    // no frame in time is not waited for again, so a stalled backend cannot hold up the gallery.
    static bool stalled = false;
    // Waits up to 20 seconds, or 1 second once an earlier run of this view has timed out.
    const bool shown = gallery::waitUntil(playing, stalled ? 1000 : 20000);
    // Once set, the flag stays set for the rest of the process, even if a later run gets its
    // frame.
    stalled = stalled || !shown;
    // Both cases are tested because a failed player also makes the wait succeed. The view only
    // leaves a note and is still drawn.
    if (!shown || video->hasFailed())
        std::fprintf(stderr, "gallery note: video_player_dialog_playing: the media backend showed no frame%s\n",
                     video->hasFailed() ? " (it could not open the clip)" : " in time");
});

VORLO_GALLERY_VIEW_SIZES(video_player_dialog_unopenable, (QList<QSize>{{844, 390}}), [](Scene &s) {
    s.setRoot(busyPage(s));
    // No file is at this path, so the dialog is drawn in its failed state and needs no wait for a
    // frame.
    s.navigator()->showDialog(new VideoPlayerDialog(s.container(), QStringLiteral("/nonexistent/clip.mp4"), false),
                              {.fullScreen = true});
});
// The top toast of each kind, over the task list.
namespace {
// The toast function comes in as a plain pointer, so the four kinds share one setup. It is given
// the text but no scene, which is why the main screen is set and settled before the call.
void topToast(Scene &s, void (*show)(const QString &), const char *key)
{
    s.setTasks(testing::ScreenFixture::sampleTasks(s.language()));
    s.setRoot(new MainScreen(s.container()));
    testing::ScreenFixture::settle();
    show(tr(s, key));
}
} // namespace
VORLO_GALLERY_VIEW(top_toast_success,
                   [](Scene &s) { topToast(s, &SnackBarHelper::showSuccess, "save_routine_success"); });
VORLO_GALLERY_VIEW(top_toast_error, [](Scene &s) { topToast(s, &SnackBarHelper::showError, "error_ai_generic"); });
VORLO_GALLERY_VIEW(top_toast_warning, [](Scene &s) { topToast(s, &SnackBarHelper::showWarning, "enter_title_first"); });
VORLO_GALLERY_VIEW(top_toast_info, [](Scene &s) { topToast(s, &SnackBarHelper::showInfo, "time_in_past"); });
