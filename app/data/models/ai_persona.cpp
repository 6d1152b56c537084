#include "app/data/models/ai_persona.h"

namespace vorlo {

QString toStorageString(AIPersona persona)
{
    switch (persona) {
    case AIPersona::rushed:
        return QStringLiteral("rushed");
    case AIPersona::balanced:
        return QStringLiteral("balanced");
    case AIPersona::relaxed:
        return QStringLiteral("relaxed");
    }
    return QStringLiteral("balanced");
}

AIPersona aiPersonaFromStorageString(const QString &text)
{
    for (AIPersona p : {AIPersona::rushed, AIPersona::balanced, AIPersona::relaxed})
        if (text == toStorageString(p))
            return p;
    return AIPersona::balanced;
}

QString toString(AIPersona persona) { return QStringLiteral("AIPersona.") + toStorageString(persona); }

} // namespace vorlo
