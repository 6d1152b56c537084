// vorlo_gallery OUT_DIR [--only PART_OF_NAME] [--list]: draws every registered view (see
// gallery.h) in both themes and both languages to PNG files in OUT_DIR.

#include "gallery/gallery.h"

#include "gallery/gallery_checks.h"

#include "app/data/providers/media_providers.h"
#include "app/data/services/auth_service.h"
#include "platform/debug_log.h"
#include "platform/on_screen_keyboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace vorlo::gallery {

namespace {
QList<View> &registry()
{
    static QList<View> list;
    return list;
}
} // namespace

Scene::Scene(bool dark, const QString &language, QSize size)
    : Scene(dark, language, size, std::make_shared<testing::ScriptedVoiceAIService>(),
            std::make_shared<testing::ScriptedAIService>(), std::make_shared<testing::FakeAuthService>())
{}

Scene::Scene(bool dark, const QString &language, QSize size, std::shared_ptr<testing::ScriptedVoiceAIService> voice,
             std::shared_ptr<testing::ScriptedAIService> ai, std::shared_ptr<testing::FakeAuthService> auth)
    : ScreenFixture(ScreenFixture::defaultNow(), size,
                    {documentsFolderProvider.overrideWithValue(documentsFolder()),
                     voiceAIServiceProvider.overrideWithValue(std::static_pointer_cast<VoiceAIService>(voice)),
                     aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai)),
                     authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth))},
                    dark),
      voice_(std::move(voice)), ai_(std::move(ai)), auth_(std::move(auth)), language_(language), size_(size)
{
    platform::OnScreenKeyboard::instance().simulate(std::nullopt); // a view that shows one brings its own
    setLanguage(language);
}

int addView(View view)
{
    registry().append(std::move(view));
    return int(registry().size());
}

const QList<View> &views() { return registry(); }

QString documentsFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString clipPath()
{
    // The player opens files only: the clip is copied out of the resources once.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gallery_clip.webm"));
    if (!QFileInfo::exists(path))
        QFile::copy(QStringLiteral(":/gallery/gallery_clip.webm"), path);
    return path;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    testing::ScreenFixture::settle();
    return condition();
}

} // namespace vorlo::gallery

int main(int argc, char **argv)
{
    using namespace vorlo::gallery;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString only;
    bool list = false;
    QString out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--list"))
            list = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else
            out = args[i];
    }
    QTextStream cout(stdout);
    if (list) {
        for (const auto &v : views())
            cout << v.name << '\n';
        return 0;
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: vorlo_gallery OUT_DIR [--only PART_OF_NAME] [--list]\n");
        return 2;
    }
    vorlo::platform::DebugLog::setEnabled(false);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "vorlo_gallery: cannot create %s\n", qPrintable(out));
        return 1;
    }
    int written = 0;
    int faults = 0;
    int inoperable = 0;
    for (const auto &view : views()) {
        if (!only.isEmpty() && !view.name.contains(only))
            continue;
        QList<QSize> sizes{kPhoneSize};
        sizes += view.extraSizes;
        for (const QSize size : sizes) {
            for (const bool dark : {false, true}) {
                for (const char *lang : {"en", "zh"}) {
                    Scene scene(dark, QString::fromLatin1(lang), size);
                    view.build(scene);
                    const QImage picture = view.atOnce ? scene.window()->grab().toImage() : scene.grab();
                    const QString variant = QStringLiteral("%1_%2x%3_%4_%5")
                                                .arg(view.name)
                                                .arg(size.width())
                                                .arg(size.height())
                                                .arg(dark ? "dark" : "light", lang);
                    for (const QString &fault : checkScene(scene.window())) {
                        std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(variant), qPrintable(fault));
                        ++faults;
                    }
                    for (const QString &fault : checkOperable(scene.window())) {
                        std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(variant), qPrintable(fault));
                        ++inoperable;
                    }
                    const QString sizePart = size == kPhoneSize
                        ? QString()
                        : QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
                    const QString file = QDir(out).filePath(
                        QStringLiteral("%1%2_%3_%4.png").arg(view.name, sizePart, dark ? "dark" : "light", lang));
                    if (!picture.save(file)) {
                        std::fprintf(stderr, "vorlo_gallery: cannot write %s\n", qPrintable(file));
                        return 1;
                    }
                    ++written;
                }
            }
        }
    }
    cout << written << " pictures in " << out << '\n';
    if (inoperable > 0) {
        std::fprintf(stderr, "vorlo_gallery: %d controls assistive technology cannot operate\n", inoperable);
        return 3;
    }
    if (faults > 0) {
        std::fprintf(stderr, "vorlo_gallery: %d faults found by the gallery checks\n", faults);
        return 3;
    }
    return 0;
}
