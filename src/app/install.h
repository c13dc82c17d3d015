#pragma once

#include <QString>
#include <QStringList>

namespace lavena {

// Prepares a new installation without overwriting any file that already exists:
// - dir/entry.bmp and dir/exit.bmp, the default background pictures of the terminal;
// - dir/lavena.db with the three tables, two example tariffs and a settings snapshot that points at
//   the two pictures and sets four self-service posts;
// - appDir/lavena.ini naming that database and the two example tariffs as the current ones.
// Returns one line per file, saying whether it was created or kept. Throws on failure.
QStringList createInstallation(const QString& dir, const QString& appDir);

// Descriptions and prices of the example tariffs.
inline constexpr const char* kExampleSelfServiceTariff = "Самообслуживание";
inline constexpr const char* kExampleOperatorTariff = "Мойка оператором";

}  // namespace lavena
