// The profile editor against the account stand-in: a blank nickname saves nothing, a photo and
// a preset exclude each other, a large photo is scaled to 800 x 800 before the upload, a failed
// upload leaves the sheet open with the error, and a save sends exactly what was chosen.

#include "app/data/providers/media_providers.h"
#include "app/data/services/auth_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/screens/settings/settings_dialogs.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "platform/base/accessibility.h"
#include "platform/kit/media_picker.h"
#include "platform/kit/message_host.h"
#include "support/auth_fixture.h"
#include "support/screen_fixture.h"
#include "support/standin_server.h"

#include <QBuffer>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

// Answers each image request at once with whatever `path` holds, where an empty optional plays the
// user dismissing the picker. It records the requested bounds but never scales the file, so any
// shrinking seen in a test was done by the sheet.
class OnePicker : public platform::MediaPicker {
public:
    std::optional<QString> path;
    QSize asked;
    QFuture<std::optional<QString>> pickImage(int w, int h, int) override
    {
        asked = QSize(w, h);
        return QtFuture::makeReadyFuture(path);
    }
    QFuture<std::optional<QString>> pickVideo() override { return QtFuture::makeReadyFuture(std::optional<QString>()); }
};

// A signed-in account with the sheet open over the settings screen. Members are destroyed in
// reverse order, so the screen fixture goes before the picker, adapter and account fixture it was
// given; keep `f` declared after them.
struct Editor {
    AuthFixture a;
    std::shared_ptr<SelfHostedAuthAdapter> adapter;
    std::shared_ptr<OnePicker> picker = std::make_shared<OnePicker>();
    std::unique_ptr<ScreenFixture> f;
    // Not owned here. Once a save has closed the sheet, only compare this pointer, as open() does,
    // and don't dereference it.
    EditProfileSheet *sheet = nullptr;
    QTemporaryDir dir;

    Editor()
    {
        auto &account = a.accounts.addAccount(QStringLiteral("ada@vorlo.test"), QStringLiteral("secret1"), true);
        account.displayName = QStringLiteral("Ada");
        // The tokens are stored before the adapter is built, so that the wait below can see a
        // signed-in user.
        a.storeTokensFor(account.uid);
        adapter = std::make_shared<SelfHostedAuthAdapter>(a.client);
        // On a timeout this macro returns from the constructor, which leaves `f` and `sheet` null.
        // On success the user can be dereferenced when the sheet is opened.
        QTRY_VERIFY(adapter->currentUser().has_value());
        f = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), QSize(390, 844),
            std::vector<platform::Override>{
                authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(adapter)),
                selfHostedAuthServiceProvider.overrideWithValue(a.client),
                mediaPickerProvider.overrideWithValue(std::shared_ptr<platform::MediaPicker>(picker)),
            });
        auto *settings = new SettingsScreen(f->container());
        f->setRoot(settings);
        settings->showEditProfileModal(*adapter->currentUser());
        ScreenFixture::settle();
        // The cast gives null if something other than the editor is on top.
        sheet = qobject_cast<EditProfileSheet *>(f->navigator()->topWidget());
    }
    // The null check matters because two null pointers would otherwise compare equal and count as
    // open.
    bool open() const { return f->navigator()->topWidget() == sheet && sheet; }
    QList<HttpRequest> profileRequests() const
    {
        return a.server.requestsTo(AccountsStandIn::authPath(QStringLiteral("/profile")));
    }
    QString snack() const { return f->shell()->messageHost()->currentText(); }
    // The file is named after the lower-cased format, so "PNG" gives photo.png, a name a test
    // compares against. A second call with the same format overwrites the first file, and the
    // directory goes away with the Editor.
    QString photo(QSize size, const char *format)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(0x33, 0x99, 0xCC));
        QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format).toLower());
        img.save(path, format, 60);
        return path;
    }
    // Settling doesn't guarantee that the requests have finished, so tests that expect the sheet
    // to close or the saving to end wait with QTRY afterwards.
    void save()
    {
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        ScreenFixture::settle();
    }
};

// Asks the reader for the size without decoding the whole picture. Unreadable bytes give an
// invalid size, which fails the comparison.
QSize imageSize(const QByteArray &bytes)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return QImageReader(&b).size();
}

} // namespace

// Each test, and each data row, builds its own Editor, so accounts, requests and uploads never
// carry over from one to the next.
class EditProfileSheetTest : public QObject {
    Q_OBJECT

private slots:
    void blankNicknameDoesNothing()
    {
        Editor e;
        QVERIFY(e.sheet);
        QCOMPARE(e.sheet->nicknameField()->text(), QStringLiteral("Ada"));
        QVERIFY(platform::unnamedControls(e.sheet).isEmpty());
        // Spaces rather than an empty string, so the test also covers trimming before the blank
        // check.
        e.sheet->nicknameField()->setText(QStringLiteral("   "));
        e.save();
        QVERIFY(!e.sheet->isSaving());
        QVERIFY(e.open());
        QVERIFY(e.profileRequests().isEmpty());
        QVERIFY(e.snack().isEmpty());
    }

    // Each preset shows its spinner while its picture is on its way, and none once it failed.
    void presetsSpinWhileLoading()
    {
        StandInServer images;
        QVERIFY(images.listen());
        QList<HttpResponder> held;
        // The responders are kept instead of answered, which holds each picture in its loading
        // state until the test replies.
        images.addRoute("GET", QStringLiteral("/7.x/adventurer/png"),
                        [&held](const HttpRequest &, HttpResponder r) { held << r; });
        // Set before the Editor exists, since the presets start loading when the sheet is built.
        // The guard is also declared first, so the variable is cleared only after the Editor is
        // gone.
        qputenv("VORLO_AVATAR_HOST", images.url().toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("VORLO_AVATAR_HOST"); });
        Editor e;
        QCOMPARE(e.sheet->presetButtons().size(), 7);
        auto spinning = [](QWidget *preset) {
            auto *spinner = preset->findChild<SmallSpinner *>();
            // Visibility is judged relative to the preset, so a hidden parent further up doesn't
            // affect the result.
            return spinner && spinner->isVisibleTo(preset);
        };
        for (QWidget *b : e.sheet->presetButtons()) {
            QCOMPARE(b->findChild<NetworkImage *>()->status(), NetworkImageCache::Status::Loading);
            QVERIFY(spinning(b));
        }
        // All seven requests must have arrived before the replies go out; a later one would be
        // held with nobody answering it, and its preset would stay loading.
        QTRY_COMPARE(held.size(), 7);
        for (HttpResponder &r : held)
            r.respond(404, "gone", "text/plain");
        for (QWidget *b : e.sheet->presetButtons()) {
            QTRY_COMPARE(b->findChild<NetworkImage *>()->status(), NetworkImageCache::Status::Failed);
            QVERIFY(!spinning(b));
        }
    }

    void photoAndPresetExcludeEachOther()
    {
        Editor e;
        QCOMPARE(e.sheet->previewSource(), QStringLiteral("person"));
        QCOMPARE(e.sheet->presetButtons().size(), 7);
        QTest::mouseClick(e.sheet->presetButtons()[2], Qt::LeftButton);
        QCOMPARE(e.sheet->chosenPreset(), std::optional<int>(2));
        QVERIFY(static_cast<QAbstractButton *>(e.sheet->presetButtons()[2])->isChecked());
        QCOMPARE(e.sheet->previewSource(), QStringLiteral("preset"));

        e.picker->path = e.photo({300, 200}, "PNG");
        QTest::mouseClick(e.sheet->findChild<QWidget *>(QStringLiteral("avatarPreview")), Qt::LeftButton);
        QTRY_VERIFY(e.sheet->pickedBytes().has_value());
        // The sheet passes its upload limit on to the picker as well as applying it itself.
        QCOMPARE(e.picker->asked, QSize(800, 800));
        QVERIFY(!e.sheet->chosenPreset());
        QVERIFY(!static_cast<QAbstractButton *>(e.sheet->presetButtons()[2])->isChecked());
        QCOMPARE(e.sheet->previewSource(), QStringLiteral("photo"));
        QCOMPARE(*e.sheet->pickedName(), QStringLiteral("photo.png")); // small enough: sent as it is

        e.sheet->choosePreset(5);
        QVERIFY(!e.sheet->pickedBytes());
        QCOMPARE(e.sheet->previewSource(), QStringLiteral("preset"));

        // A dismissed picker changes nothing.
        e.picker->path.reset();
        QTest::mouseClick(e.sheet->findChild<QWidget *>(QStringLiteral("avatarPreview")), Qt::LeftButton);
        ScreenFixture::settle();
        QCOMPARE(e.sheet->chosenPreset(), std::optional<int>(5));
    }

    void largePhotoScaledAndUploaded()
    {
        Editor e;
        // Both sides exceed the limit. The longer one sets the factor, 800 / 8000 = 0.1, so 6000
        // becomes 600 and the proportions are kept.
        e.picker->path = e.photo({8000, 6000}, "JPEG");
        e.sheet->pickPhoto();
        QTRY_VERIFY(e.sheet->pickedBytes().has_value());
        QCOMPARE(imageSize(*e.sheet->pickedBytes()), QSize(800, 600));
        e.sheet->nicknameField()->setText(QStringLiteral("  Ada L.  "));
        e.save();
        QTRY_VERIFY(!e.open());
        QCOMPARE(e.a.accounts.uploads().size(), 1);
        const StandInUpload &up = e.a.accounts.uploads().first();
        QCOMPARE(up.partName, QStringLiteral("file"));
        QCOMPARE(up.contentType, QStringLiteral("image/jpeg"));
        QCOMPARE(imageSize(up.bytes), QSize(800, 600));
        const auto body = nlohmann::json::parse(e.profileRequests().first().body.toStdString());
        QCOMPARE(QString::fromStdString(body["nickname"].get<std::string>()), QStringLiteral("Ada L."));
        const QString avatar = QString::fromStdString(body["avatar"].get<std::string>());
        // The avatar sent with the profile is the address of the uploaded file, so the upload has
        // to finish before the profile request is built.
        QVERIFY(avatar.contains(QStringLiteral("/uploads/")));
        // The adapter's user is updated asynchronously, hence the wait; the name can then be
        // compared directly.
        QTRY_COMPARE(e.adapter->currentUser()->avatar(), std::optional<QString>(avatar));
        QCOMPARE(e.adapter->currentUser()->displayName(), std::optional<QString>(QStringLiteral("Ada L.")));
    }

    void saveSendsWhatWasChosen_data()
    {
        QTest::addColumn<int>("preset"); // -1: none
        QTest::newRow("nickname only") << -1;
        QTest::newRow("preset") << 3;
    }
    void saveSendsWhatWasChosen()
    {
        QFETCH(int, preset);
        Editor e;
        if (preset >= 0)
            e.sheet->choosePreset(preset);
        e.save();
        QTRY_VERIFY(!e.open());
        QCOMPARE(e.profileRequests().size(), 1);
        const auto body = nlohmann::json::parse(e.profileRequests().first().body.toStdString());
        // With no choice made the key is left out altogether, rather than sent as null or empty.
        QCOMPARE(body.contains("avatar"), preset >= 0);
        if (preset >= 0)
            QCOMPARE(QString::fromStdString(body["avatar"].get<std::string>()),
                     EditProfileSheet::presetAvatars()[preset]);
        // A preset is sent as its own address from presetAvatars(), so no file is uploaded.
        QVERIFY(e.a.accounts.uploads().isEmpty());
    }

    void uploadErrorKeepsTheSheet()
    {
        Editor e;
        // The queued failure is still there for the save below, because the refused picture never
        // reaches the upload.
        e.a.accounts.enqueue(QStringLiteral("/api/upload/avatar"), AccountReply::withStatus(500, "disk full"));
        e.sheet->setPickedPhoto(QByteArray("not really"), QStringLiteral("p.png"));
        QVERIFY(!e.sheet->pickedBytes()); // an unreadable picture is refused with its error
        QVERIFY(e.snack().startsWith(QStringLiteral("Error: ")));
        // Clears the first error so that the later comparison reads the message from the upload.
        e.f->shell()->messageHost()->hideCurrentSnackBar();
        ScreenFixture::settle();
        // A real 64 x 64 PNG built in memory, which decodes and is therefore accepted, unlike the
        // bytes above.
        e.sheet->setPickedPhoto(
            [] {
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                QImage(64, 64, QImage::Format_RGB32).save(&b, "PNG");
                return png;
            }(),
            QStringLiteral("p.png"));
        e.save();
        QTRY_VERIFY(!e.sheet->isSaving());
        QVERIFY(e.open());
        QCOMPARE(e.snack(), QStringLiteral("Error: AuthException: [upload_error] Failed to upload avatar: disk full"));
        // The failed upload stops the save before the profile request, so the nickname isn't
        // changed on its own.
        QVERIFY(e.profileRequests().isEmpty());
        QVERIFY(e.sheet->pickedBytes().has_value()); // the choice stays
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(EditProfileSheetTest)
#include "test_edit_profile_sheet.moc"
