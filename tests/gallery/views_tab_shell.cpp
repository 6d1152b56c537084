// The tab shell and the task list with its cards and menu.

#include "gallery/gallery.h"

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/settings_providers.h"
#include "app/ui/screens/home/animated_add_button.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "platform/kit/slidable.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace vorlo;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

HomeScreen *home(MainScreen *shell) { return static_cast<HomeScreen *>(shell->page(0)); }

MainScreen *shell(Scene &s, bool withTasks = true, bool morningCard = false)
{
    if (withTasks) {
        s.setTasks(ScreenFixture::sampleTasks(s.language()));
        s.setRoutines(ScreenFixture::sampleRoutines(s.language()));
    } else {
        s.setTasks({});
    }
    if (s.container().read(morningReportEnabledProvider) != morningCard)
        s.container().notifier(morningReportEnabledProvider)->toggle();
    auto *main = new MainScreen(s.container());
    s.setRoot(main);
    return main;
}

detail::SlidableTaskCard *cardOf(MainScreen *main, const QString &id)
{
    for (auto *c : home(main)->cards())
        if (c->task().id() == id)
            return c;
    return nullptr;
}

} // namespace

// Turned to landscape (844x390) the rail stands beside the pages, clear of the sensor housing;
// a narrow phone turned (568x320) keeps the bar, and the pages keep clear of the housing too.
VORLO_GALLERY_VIEW_SIZES(main_screen_today, (QList<QSize>{{844, 390}, {568, 320}, {1000, 700}}),
                         [](Scene &s) { shell(s, true, true); });
// Scrolled to its first card: where the page is short, the header, chips and morning card
// scroll away with the list.
VORLO_GALLERY_VIEW_SIZES(main_screen_today_scrolled, (QList<QSize>{{568, 320}}), [](Scene &s) {
    HomeScreen *h = home(shell(s, true, true));
    ScreenFixture::settle();
    const auto cards = h->cards();
    if (!cards.isEmpty())
        h->list()->verticalScrollBar()->setValue(cards.first()->mapTo(h->list()->widget(), QPoint()).y() - 4);
});
VORLO_GALLERY_VIEW_SIZES(main_screen_analysis_tab, (QList<QSize>{{844, 390}, {568, 320}}), [](Scene &s) {
    s.container().set(mainTabIndexProvider, 1);
    shell(s);
});
VORLO_GALLERY_VIEW_SIZES(main_screen_me_tab, (QList<QSize>{{844, 390}, {568, 320}}), [](Scene &s) {
    s.container().set(mainTabIndexProvider, 2);
    shell(s);
});
VORLO_GALLERY_VIEW(main_screen_planning, [](Scene &s) { home(shell(s))->setPlanningMode(true); });
// In landscape the empty list has not the height for its view, which scrolls.
VORLO_GALLERY_VIEW_SIZES(main_screen_empty_today, (QList<QSize>{{844, 390}}), [](Scene &s) { shell(s, false); });
VORLO_GALLERY_VIEW_SIZES(main_screen_empty_planning, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { home(shell(s, false))->setPlanningMode(true); });
VORLO_GALLERY_VIEW(main_screen_add_menu, [](Scene &s) { home(shell(s))->addButton()->openMenu(); });
VORLO_GALLERY_VIEW(task_card_start_actions, [](Scene &s) {
    auto *main = shell(s);
    if (auto *c = cardOf(main, QStringLiteral("later")))
        c->slidable()->open(platform::Slidable::Side::Start, false);
});
VORLO_GALLERY_VIEW(task_card_end_actions, [](Scene &s) {
    auto *main = shell(s);
    if (auto *c = cardOf(main, QStringLiteral("expired")))
        c->slidable()->open(platform::Slidable::Side::End, false);
});
// A long title beside both chips keeps its share of the line; the chips give way.
VORLO_GALLERY_VIEW(task_card_long_title_chips, [](Scene &s) {
    const bool zh = s.language() == QLatin1String("zh");
    const QDateTime morning(ScreenFixture::defaultNow().date(), QTime(7, 0));
    s.setTasks({Task(QStringLiteral("long"),
                     zh ? QStringLiteral("在早饭前读完那本关于习惯的书的第三章")
                        : QStringLiteral("Read the third chapter of the book on habits before breakfast"),
                     std::chrono::minutes(30), morning, {}, {.repeatDays = {1, 3, 5}}),
                Task(QStringLiteral("short"), zh ? QStringLiteral("跑步") : QStringLiteral("Run"),
                     std::chrono::minutes(20), morning, {}, {.repeatDays = {1, 3, 5}})});
    s.setRoot(new MainScreen(s.container()));
});
// The save action of a task that is a template already: grey, "Saved", disabled.
VORLO_GALLERY_VIEW(task_card_end_actions_saved, [](Scene &s) {
    auto *main = shell(s);
    for (const Task &t : ScreenFixture::sampleTasks(s.language()))
        if (t.id() == QLatin1String("expired"))
            s.setRoutines({Routine(QStringLiteral("saved"), t.title(), t.totalDuration(), t.subTasks())});
    if (auto *c = cardOf(main, QStringLiteral("expired")))
        c->slidable()->open(platform::Slidable::Side::End, false);
});
// The bottom messages of the card's save and drop actions.
VORLO_GALLERY_VIEW(template_saved_message, [](Scene &s) {
    auto *main = shell(s);
    if (auto *c = cardOf(main, QStringLiteral("later")))
        if (auto *save = c->slidable()->actionButton(platform::Slidable::Side::End, 0))
            save->click();
});
VORLO_GALLERY_VIEW(task_deleted_message, [](Scene &s) {
    auto *main = shell(s);
    if (auto *c = cardOf(main, QStringLiteral("expired")))
        if (auto *drop = c->slidable()->actionButton(platform::Slidable::Side::End, 1))
            drop->click();
});
