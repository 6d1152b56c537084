#pragma once
// The prompts of the AI planning client: four system prompts (decomposition and estimate, in
// Chinese and English) and four user messages, plus the persona's numbers that the estimate
// prompts carry. The client picks the English texts only for the language code "en".
// Also the daily summary prompts (with the day's activity log they carry) and the venting prompt.

#include "app/data/models/ai_persona.h"
#include "app/data/models/task.h"

#include <QDateTime>
#include <QList>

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

// One day's completed records as the summary prompt shows them: the activity log and the totals.
struct DayActivity {
    QString dateText;     // year-month-day of the date, e.g. 2025-03-09
    int count = 0;        // records completed that day, all kinds
    int plannedTotal = 0; // minutes planned by the tasks
    int actualTotal = 0;  // minutes spent by the tasks and quick focus periods
    int faster = 0;
    int onTime = 0;
    int slower = 0;
    QString log;

    // The records completed on the local calendar day of date, in list order, classed as
    // decision, quick focus, venting or task (in that order of precedence).
    static DayActivity collect(const QList<Task> &tasks, const QDateTime &date, bool english);
    // "Overall <n> minutes slower" / "... faster"; the on-time text differs between the prompt
    // ("Perfectly on time") and the fallback summary ("Completed perfectly on time").
    QString overallVerdictEn(bool summaryLine) const;
    QString overallVerdictZh() const;
};

class AIPrompts {
public:
    // The persona's style text used by both Chinese system prompts.
    static QString styleText(AIPersona persona);

    static QString decomposeSystemPrompt(int budgetMinutes, AIPersona persona); // Chinese
    static QString decomposeSystemPromptEn(int budgetMinutes);                  // same for every persona
    static QString estimateSystemPrompt(AIPersona persona);                     // Chinese
    static QString estimateSystemPromptEn(AIPersona persona);

    static QString decomposeUserMessage(const QString &title, int budgetMinutes); // Chinese
    static QString decomposeUserMessageEn(const QString &title, int budgetMinutes);
    static QString estimateUserMessage(const QString &title); // Chinese
    static QString estimateUserMessageEn(const QString &title);

    static QString dailySummaryPrompt(const DayActivity &day); // Chinese
    static QString dailySummaryPromptEn(const DayActivity &day);
    static QString ventingPrompt(const QString &text);
};

} // namespace vorlo
