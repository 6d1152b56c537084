// The routine picker and the step viewer over the tab shell.

#include "gallery/gallery.h"

#include "app/ui/screens/analysis/sub_task_display_sheet.h"
#include "app/ui/screens/create/routine_selector_sheet.h"
#include "app/ui/screens/home/main_screen.h"
#include "support/gestures.h"

using namespace vorlo;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

// Views that put sample tasks and a MainScreen into the scene, then show one sheet over it through
// the scene's navigator. Task and routine data go in before the sheet is built. The swipe views go
// a step further: picker shows and settles the routine sheet and returns it, and swipe then drags
// one of its rows.
void underShell(Scene &s)
{
    s.setTasks(ScreenFixture::sampleTasks(s.language()));
    s.setRoot(new MainScreen(s.container()));
}

Task sample(Scene &s, const QString &id)
{
    for (const auto &t : ScreenFixture::sampleTasks(s.language()))
        if (t.id() == id)
            return t;
    // An id that matches no sample ends here, so a mistyped one shows the first task instead of
    // failing; first() needs the list to be non-empty.
    return ScreenFixture::sampleTasks(s.language()).first();
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(routine_selector_sheet, (QList<QSize>{{844, 390}}), [](Scene &s) {
    underShell(s);
    s.setRoutines(ScreenFixture::sampleRoutines(s.language()));
    RoutineSelectorSheet::show(s.navigator(), new RoutineSelectorSheet(s.container(), {}));
});
VORLO_GALLERY_VIEW(routine_selector_sheet_empty, [](Scene &s) {
    underShell(s);
    // underShell sets tasks only, so the empty routine list has to be set here.
    s.setRoutines({});
    RoutineSelectorSheet::show(s.navigator(), new RoutineSelectorSheet(s.container(), {}));
});
VORLO_GALLERY_VIEW_SIZES(sub_task_display_sheet_completed, (QList<QSize>{{844, 390}}), [](Scene &s) {
    underShell(s);
    SubTaskDisplaySheet::show(s.navigator(),
                              new SubTaskDisplaySheet(s.container(), sample(s, QStringLiteral("completed"))));
});
VORLO_GALLERY_VIEW(sub_task_display_sheet_abandoned, [](Scene &s) {
    underShell(s);
    SubTaskDisplaySheet::show(s.navigator(),
                              new SubTaskDisplaySheet(s.container(), sample(s, QStringLiteral("abandoned"))));
});
VORLO_GALLERY_VIEW(sub_task_display_sheet_no_steps, [](Scene &s) {
    underShell(s);
    SubTaskDisplaySheet::show(s.navigator(),
                              new SubTaskDisplaySheet(s.container(), sample(s, QStringLiteral("decision"))));
});
namespace {
RoutineSelectorSheet *picker(Scene &s)
{
    underShell(s);
    s.setRoutines(ScreenFixture::sampleRoutines(s.language()));
    auto *sheet = new RoutineSelectorSheet(s.container(), {});
    RoutineSelectorSheet::show(s.navigator(), sheet);
    // swipe measures a row's rect to find its centre, so layout has to be settled before the sheet
    // is handed back.
    ScreenFixture::settle();
    return sheet;
}
void swipe(RoutineSelectorSheet *sheet, int dx, bool held)
{
    // Without a row "r1" nothing is dragged, and the view shows the unswiped picker.
    if (auto *row = sheet->rowOf(QStringLiteral("r1"))) {
        QWidget *c = row->content();
        const QPoint mid = c->rect().center();
        // dx is an offset from the row's centre: -120 ends 120 to its left at the same height.
        testing::drag(c, mid, mid + QPoint(dx, 0), 4, held);
        ScreenFixture::settle();
    }
}
} // namespace
// A row held mid-swipe over its red ground, and let go past the threshold: the question.
VORLO_GALLERY_VIEW(routine_selector_swiped, [](Scene &s) { swipe(picker(s), -120, true); });
VORLO_GALLERY_VIEW(routine_delete_confirmation, [](Scene &s) { swipe(picker(s), -250, false); });
