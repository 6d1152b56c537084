#pragma once
// A screen fixture where every outside service a page can reach is scripted: the voice facade,
// the AI service, the focus sound (recorded, not played) and the microphone, on virtual time,
// with the documents folder in a temporary folder of its own. Derive a suite's fixture from it
// and open the pages in `f`.

#include "app/data/providers/media_providers.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/voice_ai_service.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/voice_double.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace vorlo::testing {

struct ScriptedWorld {
    // Where the app's temporary files go: the system's folder, or the documents folder too.
    enum class Temporary { System, InDocuments };

    FakeAudio audio;
    platform::ManualTimers timers;
    QTemporaryDir docs;
    QString documents; // the documents folder: docs, or the one in the folder given
    std::shared_ptr<ScriptedVoiceAIService> voice = std::make_shared<ScriptedVoiceAIService>();
    std::shared_ptr<ScriptedAIService> ai = std::make_shared<ScriptedAIService>();
    std::shared_ptr<FocusAudioService> focus;
    std::unique_ptr<ScreenFixture> f;

    // folder: where the store file and the documents folder are, for a world that outlives a
    // process (none: folders of the world's own).
    explicit ScriptedWorld(Temporary temporary = Temporary::System, const QString &folder = {})
        : documents(folder.isEmpty() ? docs.path() : folder + QStringLiteral("/documents"))
    {
        focus = std::make_shared<FocusAudioService>(std::make_unique<RecordingAudioPlayer>(), documents);
        std::vector<platform::Override> overrides{
            voiceAIServiceProvider.overrideWithValue(std::static_pointer_cast<VoiceAIService>(voice)),
            aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai)),
            focusAudioServiceProvider.overrideWithValue(focus), documentsFolderProvider.overrideWithValue(documents)};
        if (temporary == Temporary::InDocuments)
            overrides.push_back(temporaryFolderProvider.overrideWithValue(documents));
        f = std::make_unique<ScreenFixture>(ScreenFixture::defaultNow(), QSize(390, 844), std::move(overrides), false,
                                            folder.isEmpty() ? QString() : folder + QStringLiteral("/prefs.sqlite"));
    }
    ScriptedWorld(const ScriptedWorld &) = delete;
    ScriptedWorld &operator=(const ScriptedWorld &) = delete;
};

} // namespace vorlo::testing
