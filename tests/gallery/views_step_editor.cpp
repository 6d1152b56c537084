// The step editor over the tab shell: valid, exceeded, with its minutes wheel open.

#include "gallery/gallery.h"

#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/home/main_screen.h"
#include "platform/kit/on_screen_keyboard.h"
#include "platform/kit/slidable.h"

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

SubTaskEditorSheet *openEditor(Scene &s, const QList<int> &minutes, Duration target, bool startMode)
{
    s.setTasks(ScreenFixture::sampleTasks(s.language()));
    s.setRoot(new MainScreen(s.container()));
    const bool zh = s.language() == QLatin1String("zh");
    // The first title is longer than its field: the field shows its start.
    const QStringList titles = zh
        ? QStringList{"准备好所需的一切：撰写季度报告的全部材料", "写初稿", "通读修改"}
        : QStringList{"Gather everything you need for: Write the quarterly report", "Write the draft", "Read through"};
    QList<SubTask> steps;
    for (int i = 0; i < minutes.size(); ++i)
        steps.append(SubTask(QStringLiteral("g%1").arg(i), titles.value(i), std::chrono::minutes(minutes[i])));
    auto *sheet = new SubTaskEditorSheet(s.container(), steps, target, startMode, {});
    s.navigator()->showModalBottomSheet(sheet, SubTaskEditorSheet::sheetOptions());
    ScreenFixture::settle();
    return sheet;
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(sub_task_editor_valid, (QList<QSize>{{844, 390}}), [](Scene &s) {
    openEditor(s, {10, 30, 20}, 60min, true);
});
VORLO_GALLERY_VIEW(sub_task_editor_exceeded, [](Scene &s) { openEditor(s, {15, 30, 20}, 60min, false); });
VORLO_GALLERY_VIEW(sub_task_editor_remaining, [](Scene &s) { openEditor(s, {10, 20}, 60min, false); });
VORLO_GALLERY_VIEW_SIZES(sub_task_editor_minutes_wheel, (QList<QSize>{{844, 390}}), [](Scene &s) {
    openEditor(s, {10, 30}, 60min, true)->showDurationPicker(0);
});
// A row swiped open to its "Delete" action.
VORLO_GALLERY_VIEW(sub_task_editor_swiped_delete, [](Scene &s) {
    openEditor(s, {10, 30, 20}, 60min, true)->stepRow(1)->open(platform::Slidable::Side::End, false);
});
// The minutes wheel of a step when only 30 are left for it: 31 and up are orange.
VORLO_GALLERY_VIEW(sub_task_editor_wheel_over_available, [](Scene &s) {
    openEditor(s, {31, 30}, 60min, false)->showDurationPicker(0);
});

// Typing a step title: the keyboard is up (291 high, a phone's), so "Done" stands in for the
// two buttons and the sheet rises above it.
VORLO_GALLERY_VIEW(sub_task_editor_keyboard, [](Scene &s) {
    platform::OnScreenKeyboard::instance().simulate(291);
    openEditor(s, {10, 30, 20}, 60min, true);
});
