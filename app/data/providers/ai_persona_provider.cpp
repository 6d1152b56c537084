/*
 * Holds the chosen persona in memory and mirrors it to StorageService. The constructor starts from
 * Balanced and reads the stored value before it returns, so a new holder already shows it;
 * setPersona changes the state first and saves second. Without a storage the holder works from
 * memory alone.
 */
#include "app/data/providers/ai_persona_provider.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"

#include <exception>

namespace vorlo {

AIPersonaNotifier::AIPersonaNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(AIPersona::Balanced), storage_(std::move(storage))
{
    loadFromStorage();
}

void AIPersonaNotifier::loadFromStorage()
{
    if (!storage_)
        return;
    // A throw from the read or the conversion comes before setState is entered, so Balanced stays.
    try {
        setState(aiPersonaFromStorageString(storage_->loadAIPersona()));
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("AIPersonaNotifier: could not load the stored persona: ")
                           + platform::errorText(e));
    }
}

void AIPersonaNotifier::setPersona(AIPersona persona)
{
    setState(persona);
    if (!storage_)
        return;
    try {
        storage_->saveAIPersona(toStorageString(persona));
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("AIPersonaNotifier: could not store the persona: ") + platform::errorText(e));
    }
}

const platform::StateNotifierProvider<AIPersonaNotifier> aiPersonaProvider("aiPersonaProvider", [](platform::Ref &ref) {
    return std::make_shared<AIPersonaNotifier>(ref.watch(storageServiceProvider));
});

} // namespace vorlo
