/*
 * Maps the planning pace to its stored name and back; both reading and the prefixed form build on
 * toStorageString.
 */
#include "app/data/models/ai_persona.h"

namespace vorlo {

QString toStorageString(AIPersona persona)
{
    switch (persona) {
    case AIPersona::Rushed:
        return QStringLiteral("rushed");
    case AIPersona::Balanced:
        return QStringLiteral("balanced");
    case AIPersona::Relaxed:
        return QStringLiteral("relaxed");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("balanced");
}

AIPersona aiPersonaFromStorageString(const QString &text)
{
    // A new member must join this list too, or its stored name reads back as balanced.
    for (AIPersona p : {AIPersona::Rushed, AIPersona::Balanced, AIPersona::Relaxed})
        if (text == toStorageString(p))
            return p;
    return AIPersona::Balanced;
}

QString toString(AIPersona persona) { return QStringLiteral("AIPersona.") + toStorageString(persona); }

} // namespace vorlo
