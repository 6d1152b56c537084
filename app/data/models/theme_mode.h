#pragma once
// ThemeMode: which theme the app shows. Stored by its index (0 system, 1 light, 2 dark).

namespace vorlo {

enum class ThemeMode { system = 0, light = 1, dark = 2 };

} // namespace vorlo
