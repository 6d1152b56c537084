#pragma once
// The prompts of the AI planning client: four system prompts (decomposition and estimate, in
// Chinese and English) and four user messages, plus the persona's numbers that the estimate
// prompts carry. The client picks the English texts only for the language code "en".

#include "app/data/models/ai_persona.h"

#include <QString>

namespace vorlo {

// What the pace the user chose turns into.
struct PersonaNumbers {
    double factor = 1.0;
    int stepOffsetLow = 0;
    int stepOffsetHigh = 0;
    int stepLow = 2;        // fewest steps the estimate prompts ask for
    int stepHigh = 8;       // most steps
    int maxMinutesZh = 180; // Chinese estimate: longest total
    int minMinutesEn = 15;  // English estimate: shortest total
    int maxMinutesEn = 180; // English estimate: longest total
};

// Halves go away from zero (10.5 gives 11, -10.5 gives -11).
int roundHalfAwayFromZero(double v);
PersonaNumbers personaNumbers(AIPersona persona);

class AIPrompts {
public:
    // The persona's style text used by both Chinese system prompts.
    static QString styleText(AIPersona persona);

    static QString decomposeSystemPrompt(int budgetMinutes, AIPersona persona); // Chinese
    static QString decomposeSystemPromptEn(int budgetMinutes);                 // same for every persona
    static QString estimateSystemPrompt(AIPersona persona);                    // Chinese
    static QString estimateSystemPromptEn(AIPersona persona);

    static QString decomposeUserMessage(const QString &title, int budgetMinutes); // Chinese
    static QString decomposeUserMessageEn(const QString &title, int budgetMinutes);
    static QString estimateUserMessage(const QString &title); // Chinese
    static QString estimateUserMessageEn(const QString &title);
};

} // namespace vorlo
