#pragma once
// AIPersona: the planning pace. Stored by member name.

#include <QString>

namespace vorlo {

enum class AIPersona { Rushed, Balanced, Relaxed };

// The member name: "rushed", "balanced" or "relaxed".
QString toStorageString(AIPersona persona);
// The member whose name equals the text exactly (case-sensitive); any other text gives balanced.
AIPersona aiPersonaFromStorageString(const QString &text);
// "AIPersona." followed by the member name (the Chinese planning prompt uses this form).
QString toString(AIPersona persona);

} // namespace vorlo
