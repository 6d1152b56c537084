#pragma once
// ThemeMode: which theme the app shows. Stored by its index (0 system, 1 light, 2 dark).

namespace vorlo {

enum class ThemeMode { System = 0, Light = 1, Dark = 2 };

} // namespace vorlo
