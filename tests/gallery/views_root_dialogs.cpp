// The root shell's dialogs and its reschedule sheet, over the tab shell.

#include "gallery/gallery.h"

#include "app/ui/screens/main_screen.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/widgets/root_dialogs.h"

using namespace vorlo;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

Task later(Scene &s)
{
    for (const auto &t : ScreenFixture::sampleTasks(s.language()))
        if (t.id() == QLatin1String("later"))
            return t;
    return ScreenFixture::sampleTasks(s.language()).first();
}

void underShell(Scene &s)
{
    s.setTasks(ScreenFixture::sampleTasks(s.language()));
    s.setRoot(new MainScreen(s.container()));
}

void modal(Scene &s, QWidget *card)
{
    platform::DialogOptions o;
    o.barrierDismissible = false;
    o.transparentBackground = true;
    s.navigator()->showDialog(card, o);
}

} // namespace

VORLO_GALLERY_VIEW(task_due_dialog, [](Scene &s) {
    underShell(s);
    modal(s, new TaskDueDialog(s.container(), later(s), s.language(), [] {}));
});
VORLO_GALLERY_VIEW(upcoming_task_dialog, [](Scene &s) {
    underShell(s);
    modal(s, new UpcomingTaskDialog(s.container(), later(s), s.language(), [] {}));
});
VORLO_GALLERY_VIEW(reschedule_sheet, [](Scene &s) {
    underShell(s);
    platform::SheetOptions o;
    o.height = 300;
    o.background = AppTheme::of(s.dark()).card;
    s.navigator()->showModalBottomSheet(new RescheduleSheet(s.container(), later(s), s.language()), o);
});
