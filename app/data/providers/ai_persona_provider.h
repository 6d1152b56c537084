#pragma once
// The planning pace the user chose, per user. Loaded when the holder is created (a stored name
// that is not exactly a member name reads as balanced); every change is stored without waiting.

#include "app/data/models/ai_persona.h"
#include "platform/kit/provider.h"

#include <memory>

namespace vorlo {

class StorageService;

class AIPersonaNotifier : public platform::StateNotifier<AIPersona> {
public:
    explicit AIPersonaNotifier(std::shared_ptr<StorageService> storage); // starts balanced
    void setPersona(AIPersona persona);

private:
    void loadFromStorage();
    std::shared_ptr<StorageService> storage_;
};

extern const platform::StateNotifierProvider<AIPersonaNotifier> aiPersonaProvider;

} // namespace vorlo
