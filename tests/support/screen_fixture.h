#pragma once
// A small world for screen tests and the gallery: a preferences store in a temporary folder,
// the storage service opened on it, a provider container around it, a fixed clock and a
// phone-sized window holding the app's shell (message host, navigation stack, overlay) with
// the app-wide keys pointed at it. Animations are off, so every change shows at once.
//
//     ScreenFixture f;                       // Friday 2026-12-18 09:30, light, English
//     f.setTasks(ScreenFixture::sampleTasks("en"));
//     f.setRoot(new MainScreen(f.container()));
//     ScreenFixture::settle();

#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/provider.h"

#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace vorlo {
class StorageService;
}

namespace vorlo::testing {

class ScreenFixture {
public:
    static QDateTime defaultNow() { return QDateTime(QDate(2026, 12, 18), QTime(9, 30)); }

    // storePath: the preferences file to open (none: one in a folder of the fixture's own), for
    // a test whose world outlives a process.
    explicit ScreenFixture(QDateTime now = defaultNow(), QSize size = {390, 844},
                           std::vector<platform::Override> overrides = {}, bool dark = false,
                           const QString &storePath = {});
    ~ScreenFixture();
    ScreenFixture(const ScreenFixture &) = delete;
    ScreenFixture &operator=(const ScreenFixture &) = delete;

    platform::ProviderContainer &container() { return *container_; }
    platform::AppShell *shell() const { return shell_; }
    platform::Navigator *navigator() const { return shell_->navigator(); }
    QWidget *window() { return &window_; }
    platform::FakeClock &clock() { return clock_; }
    std::shared_ptr<StorageService> storage() const { return storage_; }
    // The preferences store under storage().
    platform::PreferencesStore &preferences() const { return *store_; }
    // Keeps what the screens are driven with (an audio double, manual timers) until the
    // screens are gone: a screen still stops its recorder or timers as it goes.
    template <class T, class... Args>
    T &keep(Args &&...args)
    {
        auto kept = std::make_shared<T>(std::forward<Args>(args)...);
        kept_.push_back(kept);
        return *kept;
    }

    void setDark(bool dark);
    bool dark() const { return dark_; }
    void setLanguage(const QString &code);
    void resize(QSize size);
    // The root screen of the navigation stack.
    void setRoot(QWidget *screen);
    // The user's task list / routine list become exactly these.
    void setTasks(const QList<Task> &tasks);
    void setRoutines(const QList<Routine> &routines);
    // The stored task list becomes these and is read back as at start-up: one write, so
    // thousands of tasks cost no more than a few. Returns once the whole list is read.
    void loadTasks(const QList<Task> &tasks);

    // Lets queued refreshes run and closed routes go.
    static void settle();
    // The window as a picture.
    QImage grab();

    // Tasks of every kind around the default now, with titles in the language: a one-off
    // that ended this morning (expired), one later today, a daily one, a generating one, one
    // on Mon/Wed/Fri without steps, one tomorrow, a completed, an abandoned, a decision and a
    // quick focus record.
    static QList<Task> sampleTasks(const QString &language);
    static QList<Routine> sampleRoutines(const QString &language);

private:
    QTemporaryDir dir_;
    platform::FakeClock clock_;
    std::shared_ptr<platform::PreferencesStore> store_;
    std::unique_ptr<platform::PreferencesStore> group_;
    std::shared_ptr<StorageService> storage_;
    std::unique_ptr<platform::ProviderContainer> container_;
    QWidget window_;
    platform::AppShell *shell_;
    bool dark_ = false;
    std::vector<std::shared_ptr<void>> kept_;
};

// The controls under root that assistive technology could not use, as "Class/objectName": what
// a failed check names.
QStringList unnamedControlNames(QWidget *root);

// Counts the paints of what it is installed on as an event filter: a view at rest paints none.
struct PaintCount : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace vorlo::testing
