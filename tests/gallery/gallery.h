#pragma once
// The screen gallery: every screen, dialog and sheet drawn from fixture data, in light and
// dark, English and Chinese, to PNG files for review (scripts/gallery OUT_DIR).
//
// A view joins with a few lines in any tests/gallery/*.cpp file (they are globbed):
//
//     #include "gallery/gallery.h"
//     #include "app/ui/screens/account/login_screen.h"
//
//     VORLO_GALLERY_VIEW(login_screen, [](vorlo::gallery::Scene &s) {
//         s.setRoot(new vorlo::LoginScreen(s.container()));
//     });
//
// The builder gets a Scene: a ScreenFixture (tests/support/screen_fixture.h) already in the
// variant's theme and language, at the variant's size, with the fixture clock at Friday
// 2026-12-18 09:30. Put fixture data in (s.setTasks(ScreenFixture::sampleTasks(s.language()))),
// set the root screen, and open dialogs or sheets on s.navigator() as the app would. The
// picture is taken once the builder returns and the event loop has settled. The gallery still
// taps and toggles the scene's controls after that: what a view drives its screen with (an
// audio double, manual timers) is made with s.keep<T>(...), not left on the builder's stack.
//
// Files: OUT_DIR/<view>_<light|dark>_<en|zh>.png at 390x844, and for extra sizes given with
// VORLO_GALLERY_VIEW_SIZES also <view>_<W>x<H>_<light|dark>_<en|zh>.png. Every scene is measured
// (gallery_checks.h): each fault is printed as "gallery check: <view>_<size>_<theme>_<lang>: ..."
// and the program exits with 3. The gallery test runs the whole gallery and fails on a fault or
// on a picture that is blank (one colour).

#include "support/fake_auth_service.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/voice_double.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

namespace vorlo::gallery {

using testing::ScreenFixture;

// The voice facade and the AI service are scripted (nothing leaves the machine): a view
// drives them to the state it draws (s.voice()->hear(...), s.ai()->answerVenting(...)). The
// account service is a FakeAuthService (nobody signed in until a view announces a user with
// s.auth()->announce(...)).
class Scene : public ScreenFixture {
public:
    Scene(bool dark, const QString &language, QSize size);
    QString language() const { return language_; }
    QSize size() const { return size_; }
    testing::ScriptedVoiceAIService *voice() const { return voice_.get(); }
    testing::ScriptedAIService *ai() const { return ai_.get(); }
    testing::FakeAuthService *auth() const { return auth_.get(); }

private:
    Scene(bool dark, const QString &language, QSize size, std::shared_ptr<testing::ScriptedVoiceAIService> voice,
          std::shared_ptr<testing::ScriptedAIService> ai, std::shared_ptr<testing::FakeAuthService> auth);
    std::shared_ptr<testing::ScriptedVoiceAIService> voice_;
    std::shared_ptr<testing::ScriptedAIService> ai_;
    std::shared_ptr<testing::FakeAuthService> auth_;
    QString language_;
    QSize size_;
};

using Builder = std::function<void(Scene &)>;

struct View {
    QString name;
    Builder build;
    QList<QSize> extraSizes;
    // The picture is taken as the builder leaves the scene, without another turn of the event
    // loop: for a state that ends by itself as soon as the loop turns (a thumbnail being made).
    bool atOnce = false;
    // Shows what a real media backend plays in its own time (a clip's position): not held to
    // drawing the same a second time (--twice).
    bool playing = false;
};

// The documents folder of every scene (journal media of fixture records go in it).
QString documentsFolder();

// Registers a view; returns its position (for static registration).
int addView(View view);
const QList<View> &views();

inline constexpr QSize kPhoneSize{390, 844};

// A real video file: three seconds of colour bars, 360x640 (tests/data/media/gallery_clip.webm).
QString clipPath();

// Runs the event loop until condition holds or timeoutMs pass; whether it holds. For what the
// media backend does in its own threads (a frame shown, a thumbnail written).
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

} // namespace vorlo::gallery

#define VORLO_GALLERY_CAT2(a, b) a##b
#define VORLO_GALLERY_CAT(a, b) VORLO_GALLERY_CAT2(a, b)
#define VORLO_GALLERY_VIEW(name, ...)                                                                                  \
    static const int VORLO_GALLERY_CAT(galleryView_,                                                                   \
                                       name) = ::vorlo::gallery::addView({QStringLiteral(#name), __VA_ARGS__, {}})
#define VORLO_GALLERY_VIEW_AT_ONCE(name, ...)                                                                          \
    static const int VORLO_GALLERY_CAT(galleryView_, name) = ::vorlo::gallery::addView(                                \
        {QStringLiteral(#name), __VA_ARGS__, {}, true})
#define VORLO_GALLERY_VIEW_PLAYING(name, ...)                                                                          \
    static const int VORLO_GALLERY_CAT(galleryView_, name) = ::vorlo::gallery::addView(                                \
        {QStringLiteral(#name), __VA_ARGS__, {}, false, true})
#define VORLO_GALLERY_VIEW_SIZES(name, sizes, ...)                                                                     \
    static const int VORLO_GALLERY_CAT(galleryView_,                                                                   \
                                       name) = ::vorlo::gallery::addView({QStringLiteral(#name), __VA_ARGS__, sizes})
