// The creation wizard over the tab shell: both steps, a ready estimate, the voice button's
// three looks, and the activation dialog.

#include "gallery/gallery.h"

#include "app/data/services/voice_ai_service.h"
#include "app/ui/kit/voice_input_button.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/home/main_screen.h"
#include "platform/kit/wheel_picker.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

CreateTaskModal *openWizard(Scene &s, std::optional<Task> edit = std::nullopt)
{
    s.setTasks(ScreenFixture::sampleTasks(s.language()));
    s.setRoot(new MainScreen(s.container()));
    auto *modal = new CreateTaskModal(s.container(), std::move(edit));
    platform::SheetOptions o;
    o.isScrollControlled = true;
    o.transparentBackground = true;
    s.navigator()->showModalBottomSheet(modal, o);
    ScreenFixture::settle();
    return modal;
}

QString title(Scene &s)
{
    return s.language() == QLatin1String("zh") ? QStringLiteral("整理书桌") : QStringLiteral("Tidy the desk");
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(create_task_step1, (QList<QSize>{{844, 390}}), [](Scene &s) { openWizard(s); });
VORLO_GALLERY_VIEW_SIZES(create_task_step1_titled, (QList<QSize>{{844, 390}, {1000, 700}}),
                         [](Scene &s) { openWizard(s)->titleField()->setText(title(s)); });
VORLO_GALLERY_VIEW_SIZES(create_task_step2, (QList<QSize>{{844, 390}, {1000, 700}}), [](Scene &s) {
    auto *w = openWizard(s,
                         Task(QStringLiteral("g1"), title(s), 30min, ScreenFixture::defaultNow().addSecs(3600), {},
                              {.repeatDays = {1, 3, 5}}));
    w->goToStep2();
});
VORLO_GALLERY_VIEW_SIZES(create_task_step2_one_off, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *w = openWizard(s, Task(QStringLiteral("g1"), title(s), 30min, ScreenFixture::defaultNow().addSecs(3600), {}));
    w->goToStep2();
});
VORLO_GALLERY_VIEW(create_task_voice_recording, [](Scene &s) {
    auto *w = openWizard(s);
    w->voiceButton()->startRecording();
});
// The estimate under way: the button disabled, a small spinner in its icon's place.
VORLO_GALLERY_VIEW(create_task_step1_estimating, [](Scene &s) {
    auto *w = openWizard(s);
    w->titleField()->setText(title(s));
    w->findChild<QPushButton *>(QStringLiteral("ai_estimate"))->click();
    ScreenFixture::settle();
});
// Half-way from step 1 to step 2: the one fades out over the other as the height changes.
VORLO_GALLERY_VIEW_SIZES(create_task_step_change, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *w = openWizard(s);
    w->titleField()->setText(title(s));
    // The step left is drawn into the fade as it was: without the field's cursor, whose blink
    // would show in some pictures and not in others.
    w->titleField()->clearFocus();
    platform::Navigator::setAnimationsEnabled(true);
    w->goToStep2();
    w->stepTransition()->pause();
    w->stepTransition()->setCurrentTime(CreateTaskModal::kStepFadeMs / 2);
    platform::Navigator::setAnimationsEnabled(false);
});
namespace {
CreateTaskModal *titled(Scene &s)
{
    auto *w = openWizard(s);
    w->titleField()->setText(title(s));
    return w;
}
QList<SubTask> estimatedSteps(Scene &s)
{
    const bool zh = s.language() == QLatin1String("zh");
    return {SubTask(QStringLiteral("e1"), zh ? QStringLiteral("清空桌面") : QStringLiteral("Clear the surface"), 15min),
            SubTask(QStringLiteral("e2"), zh ? QStringLiteral("分类文件") : QStringLiteral("Sort the papers"), 20min),
            SubTask(QStringLiteral("e3"), zh ? QStringLiteral("擦拭桌面") : QStringLiteral("Wipe it down"), 10min)};
}
} // namespace
// Step 1 while the AI estimates, once its plan is ready (with its toast), and on failures.
VORLO_GALLERY_VIEW(create_task_estimating, [](Scene &s) { titled(s)->onAIEstimate(); });
VORLO_GALLERY_VIEW_SIZES(create_task_ai_ready, (QList<QSize>{{844, 390}}), [](Scene &s) {
    titled(s)->onAIEstimate();
    s.ai()->answerEstimate({45min, estimatedSteps(s)});
    ScreenFixture::settle();
});
VORLO_GALLERY_VIEW(create_task_toast_enter_title, [](Scene &s) { openWizard(s)->onAIEstimate(); });
VORLO_GALLERY_VIEW(create_task_toast_ai_error, [](Scene &s) {
    titled(s)->onAIEstimate();
    s.ai()->failEstimate(QStringLiteral("timeout"));
    ScreenFixture::settle();
});
VORLO_GALLERY_VIEW(create_task_toast_time_in_past, [](Scene &s) {
    auto *w = titled(s);
    w->goToStep2();
    w->timeWheel()->hourColumn()->setCurrentIndex(8); // turned as a user would, to 08:30
    ScreenFixture::settle();
    w->handleSave();
});
// Editing a stored task: its title and length on step 1.
VORLO_GALLERY_VIEW_SIZES(create_task_edit_mode, (QList<QSize>{{844, 390}}), [](Scene &s) {
    openWizard(s,
               Task(QStringLiteral("g1"), title(s), 45min, ScreenFixture::defaultNow().addSecs(3600), estimatedSteps(s),
                    {.repeatDays = {1, 3, 5}}));
});
VORLO_GALLERY_VIEW(create_task_voice_processing, [](Scene &s) {
    auto *w = openWizard(s);
    w->voiceButton()->startRecording();
    w->voiceButton()->stopRecording();
});
// An unactivated voice device: the code to register it, with the default message.
VORLO_GALLERY_VIEW_SIZES(create_task_activation_dialog, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *w = openWizard(s);
    w->voiceButton()->startRecording();
    s.voice()->needActivation(QStringLiteral("482913"), QString());
    ScreenFixture::settle();
});
