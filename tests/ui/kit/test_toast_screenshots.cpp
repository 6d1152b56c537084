// Pictures of top toasts in the light and the dark theme, over a page and over an open dialog,
// written as PNG files (under the build's bin/shots and /tmp/vorlo-shots, or VORLO_SHOT_DIR)
// and checked pixel by pixel where it matters: the toast's colour is not dimmed by the dialog's
// barrier, its icon and text are drawn in white, and the page around it keeps the theme.

#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/theme_switch.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/navigator.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::Navigator;

namespace {

// Tags a widget with a dynamic property and hands the same widget back, so a call can sit inside
// addWidget(). The return type is plain QWidget, so a caller that still needs the subclass must
// keep its own pointer, as text() does.
QWidget *withRole(QWidget *w, const char *role)
{
    w->setProperty("vorloRole", QString::fromLatin1(role));
    return w;
}

// With no role the property stays unset rather than empty. Word wrap matters in the 390 px window:
// an unwrapped label asks for the full width of its text and could push the column wider.
QLabel *text(const QString &s, int px, QFont::Weight weight = QFont::Normal, const char *role = nullptr)
{
    auto *l = new QLabel(s);
    l->setFont(AppTheme::font(px, weight));
    l->setWordWrap(true);
    if (role)
        withRole(l, role);
    return l;
}

// A page like the task list: app bar, a few cards, a field, a button, the bottom bar.
QWidget *samplePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("PlaceholderPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    // The app bar starts at y = 47 and is 56 high, so the body layout begins at 103 and, with its
    // own top margin of 8, the first card at 111.
    column->setContentsMargins(0, 47, 0, 0);
    column->setSpacing(0);

    auto *bar = withRole(new QWidget, "appBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->addWidget(withRole(text(QStringLiteral("Today"), 18, QFont::DemiBold), "appBarTitle"));
    column->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 16);
    body->setSpacing(12);
    // Titles and times are parallel lists. The loop runs over the titles, so each new title needs
    // a time at the same index.
    const QStringList titles{QStringLiteral("Write the weekly report"), QStringLiteral("Morning run"),
                             QStringLiteral("整理房间 🧹")};
    const QStringList times{QStringLiteral("09:30 · 45 min"), QStringLiteral("12:00 · 30 min"),
                            QStringLiteral("18:15 · 20 min")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *card = withRole(new QFrame, "card");
        card->setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        auto *words = new QVBoxLayout;
        words->addWidget(text(titles[i], 16, QFont::DemiBold));
        words->addWidget(text(times[i], 13, QFont::Normal, "secondary"));
        row->addLayout(words, 1);
        auto *toggle = new ThemeSwitch;
        // Rows 0 and 2 are on and row 1 is off, which puts both states of the switch into one
        // picture.
        toggle->setChecked(i != 1);
        row->addWidget(toggle);
        body->addWidget(card);
        auto *line = withRole(new QFrame, "divider");
        body->addWidget(line);
    }
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("What do you want to do?"));
    body->addWidget(field);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 10);
    slider->setValue(7);
    body->addWidget(slider);
    auto *buttons = new QHBoxLayout;
    auto *later = new QPushButton(QStringLiteral("Later"));
    withRole(later, "outlined");
    buttons->addWidget(later);
    buttons->addWidget(new QPushButton(QStringLiteral("Start now")));
    body->addLayout(buttons);
    // The stretch takes up the spare height, so the cards and controls keep their natural size at
    // the top. The body itself has stretch 1 in the column, which holds the bottom bar against the
    // lower edge.
    body->addStretch();
    column->addLayout(body, 1);

    auto *bottom = withRole(new QWidget, "bottomBar");
    bottom->setAttribute(Qt::WA_StyledBackground);
    // In a page 844 px high the bar covers y = 780 to 843. The test reads its background at y =
    // 840, so a much lower bar or something placed beneath it would break that check.
    bottom->setFixedHeight(64);
    auto *tabs = new QHBoxLayout(bottom);
    for (const QString &tab : {QStringLiteral("Tasks"), QStringLiteral("Analysis"), QStringLiteral("Me")}) {
        auto *b = new QToolButton;
        b->setText(tab);
        b->setCheckable(true);
        b->setChecked(tab == QLatin1String("Tasks"));
        b->setFont(AppTheme::font(12, QFont::Medium));
        tabs->addWidget(b, 1);
    }
    column->addWidget(bottom);
    return page;
}

// The card sets no background of its own; the test passes the theme's dialog colour through
// DialogOptions.
QWidget *sampleDialog()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(text(QStringLiteral("Delete this task?"), 21, QFont::Bold));
    column->addWidget(text(QStringLiteral("Its steps and journal entries are removed from this device."), 14));
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    withRole(cancel, "textButton");
    row->addWidget(cancel);
    row->addWidget(new QPushButton(QStringLiteral("Delete")));
    column->addLayout(row);
    card->setFixedWidth(320);
    return card;
}

// The app's root: theme applied to it, the shell inside it, the sample page as root route.
struct ThemedApp {
    QWidget root;
    platform::AppShell *shell;
    explicit ThemedApp(bool dark)
    {
        root.setObjectName(QStringLiteral("AtomicApp"));
        root.resize(390, 844);
        shell = new platform::AppShell(&root);
        // Toasts are dropped while navigatorKey has no navigator, so this must come before the
        // first SnackBarHelper call.
        shell->registerKeys();
        AppTheme::apply(&root, dark);
        shell->navigator()->setRoot(samplePage());
        root.show();
    }
    // The body runs before the member root is destroyed, so the global key is cleared while the
    // navigator still exists.
    ~ThemedApp() { platform::navigatorKey.setNavigator(nullptr); }
};

QStringList shotFolders()
{
    // The variable replaces both default folders instead of adding a third.
    if (qEnvironmentVariableIsSet("VORLO_SHOT_DIR"))
        return {qEnvironmentVariable("VORLO_SHOT_DIR")};
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/shots"),
            QDir::tempPath() + QStringLiteral("/vorlo-shots")};
}

// QVERIFY2 returns from this helper only. A failed write marks the test as failed and skips the
// remaining folders, but the caller still goes on to its pixel checks.
void save(const QImage &shot, const QString &name)
{
    for (const QString &folder : shotFolders()) {
        QDir().mkpath(folder);
        QVERIFY2(shot.save(folder + u'/' + name), qPrintable(folder + u'/' + name));
    }
}

// All three channels must exceed 200, so a bright background does not count as white. The success
// green (76, 175, 80) fails, and so does an edge pixel blended half with white, about (165, 215,
// 167).
bool nearlyWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

} // namespace

class TestToastScreenshots : public QObject {
    Q_OBJECT

private slots:
    // The switch is global to Navigator. With it off, routes and toasts take their final place at
    // once and no shot catches a transition; cleanupTestCase() turns it back on.
    void initTestCase() { Navigator::setAnimationsEnabled(false); }
    void cleanupTestCase() { Navigator::setAnimationsEnabled(true); }

    void toastOverPageAndDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("overDialog");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // Four rows cover each pairing of theme and place once, with a different kind of toast in
        // each. The plain literals are stored as QString, decoded from UTF-8, to match the column
        // types.
        QTest::newRow("light, page") << false << false << "success"
                                     << "Task saved";
        QTest::newRow("light, dialog") << false << true << "info"
                                       << "Focus session recorded: 25 min";
        QTest::newRow("dark, page") << true << false << "error"
                                    << "Network error. Please check your connection and try again.";
        QTest::newRow("dark, dialog") << true << true << "warning"
                                      << "请先在设置中填写 API Key";
    }

    void toastOverPageAndDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, overDialog);
        QFETCH(QString, kind);
        QFETCH(QString, message);

        // A fresh app for each row keeps one row's toast and dialog out of the next row's shot.
        ThemedApp app(dark);
        const ThemeData &theme = AppTheme::of(dark);
        // The dialog opens first, so its barrier is already there when the toast is inserted above
        // it.
        if (overDialog) {
            platform::DialogOptions options;
            options.background = theme.dialog;
            app.shell->navigator()->showDialog(sampleDialog(), options);
        }
        if (kind == QLatin1String("success"))
            SnackBarHelper::showSuccess(message);
        else if (kind == QLatin1String("error"))
            SnackBarHelper::showError(message);
        else if (kind == QLatin1String("warning"))
            SnackBarHelper::showWarning(message);
        else
            SnackBarHelper::showInfo(message);
        detail::TopToast *toast = SnackBarHelper::currentToast();
        QVERIFY(toast);
        toast->finishAnimation();

        // RGB32 has no transparency, so each pixel reads as opaque and can be compared with
        // QColor::rgb(). The checks index the image by widget coordinates, which match at a device
        // pixel ratio of 1.
        const QImage shot = app.root.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The kind is not part of the name, as in toast_dark_page.png. A second row with the same
        // theme and place would overwrite the first one's picture.
        save(shot, QStringLiteral("toast_%1_%2.png").arg(dark ? "dark" : "light", overDialog ? "dialog" : "page"));

        // boxRect() is in the toast's coordinates, while the shot is in the root's.
        const QRect box = toast->boxRect().translated(toast->mapTo(&app.root, QPoint(0, 0)));
        // The box's own colour, undimmed even with the dialog's barrier open beneath it.
        const QPoint inBox(box.left() + 6, box.center().y());
        // The info toast is left out because its black has alpha 221: over white it comes out near
        // 34 per channel, not 0. The sample lies 6 px into the box, left of the icon area that
        // starts at 16.
        if (kind != QLatin1String("info"))
            QCOMPARE(QColor(shot.pixel(inBox)).rgb(), toast->backgroundColor().rgb());
        // A white icon at the start of the row and white text after it.
        int iconWhite = 0;
        // The scan covers 20 by 20 px, 400 pixels in all, so more than 60 white ones means at
        // least about 15 % of the square.
        for (int y = box.center().y() - 10; y < box.center().y() + 10; ++y)
            for (int x = box.left() + 16; x < box.left() + 36; ++x)
                iconWhite += nearlyWhite(shot.pixel(x, y));
        QVERIFY2(iconWhite > 60, qPrintable(QString::number(iconWhite)));
        int textWhite = 0;
        // With the box at x = 16 and 358 px wide, this reads x = 64 to 356. That starts beyond the
        // icon square, which ends at 51, so icon pixels cannot pass for text.
        for (int y = box.top(); y < box.bottom(); ++y)
            for (int x = box.left() + 48; x < box.right() - 16; ++x)
                textWhite += nearlyWhite(shot.pixel(x, y));
        QVERIFY2(textWhite > 80, qPrintable(QString::number(textWhite)));
        // Beside the toast the page (or the barrier over it) shows through.
        if (kind != QLatin1String("info"))
            QVERIFY(shot.pixel(4, box.center().y()) != toast->backgroundColor().rgb());
        // The page keeps the theme: the bottom bar's background (dimmed under a dialog's barrier).
        const QColor bottom(shot.pixel(4, 844 - 4));
        if (!overDialog)
            QCOMPARE(bottom.rgb(), theme.bottomBarBackground.rgb());
        else
            QVERIFY(bottom.lightness() < 128);
    }
};

// QTEST_MAIN creates the application object that widgets and applicationDirPath() need before the
// slots run. The moc file is included below because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(TestToastScreenshots)
#include "test_toast_screenshots.moc"
