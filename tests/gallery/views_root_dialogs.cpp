// The root shell's dialogs, its reschedule sheet and its messages, over the tab shell.

#include "gallery/gallery.h"

#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/root/root_dialogs.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/theme/app_theme.h"
#include "platform/kit/message_host.h"

#include <QPushButton>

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

RescheduleSheet *reschedule(Scene &s)
{
    underShell(s);
    auto *sheet = new RescheduleSheet(s.container(), later(s), s.language());
    s.navigator()->showModalBottomSheet(sheet,
                                        SheetFrame::options(QStringLiteral("RescheduleSheet"), 300, s.navigator()));
    ScreenFixture::settle();
    return sheet;
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(task_due_dialog, (QList<QSize>{{844, 390}}), [](Scene &s) {
    underShell(s);
    RootDialogCard::show(new TaskDueDialog(s.container(), later(s), s.language(), [] {}));
});
VORLO_GALLERY_VIEW_SIZES(upcoming_task_dialog, (QList<QSize>{{844, 390}, {568, 320}}), [](Scene &s) {
    underShell(s);
    RootDialogCard::show(new UpcomingTaskDialog(s.container(), later(s), s.language(), [] {}));
});
// A title long enough to make the dialog scroll in a low window: its two actions stay in sight.
VORLO_GALLERY_VIEW_SIZES(upcoming_task_dialog_long_title, (QList<QSize>{{844, 390}, {568, 320}}), [](Scene &s) {
    underShell(s);
    const bool zh = s.language() == QLatin1String("zh");
    const Task t = later(s).copyWith(
        {.title = zh ? QStringLiteral("整理上个季度的全部发票和收据，按月份归档，核对每一笔报销，"
                                      "写好给财务的说明，再把需要补签的单据列一张清单发给经理")
                     : QStringLiteral("Sort last quarter's invoices and receipts by month, check every expense "
                                      "claim, write the note for accounts and send the manager a list of the "
                                      "slips that still need a signature")});
    RootDialogCard::show(new UpcomingTaskDialog(s.container(), t, s.language(), [] {}));
});
VORLO_GALLERY_VIEW_SIZES(reschedule_sheet, (QList<QSize>{{844, 390}}), [](Scene &s) { reschedule(s); });
// Saved: the sheet goes and the message says the new time.
VORLO_GALLERY_VIEW(reschedule_saved_message, [](Scene &s) {
    if (auto *save = reschedule(s)->findChild<QPushButton *>(QStringLiteral("save")))
        save->click();
});
// A deferred task starts on its run screen, two more still queued.
VORLO_GALLERY_VIEW(resuming_deferred_message, [](Scene &s) {
    underShell(s);
    const Task t = later(s);
    s.navigator()->push(new TaskDetailScreen(s.container(), t));
    platform::rootScaffoldMessengerKey.host()->showSnackBar(RootDialogs::resumingMessage(t.title(), 2, s.language()));
});
