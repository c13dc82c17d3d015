#pragma once

#include "gui/widgets/picture.h"

#include <QSize>
#include <QString>
#include <QStringList>

class QImage;

namespace lavena {

// The three staff codes of an installation, typed at the terminal's phone field.
struct AccessCodes {
    QString close;        // [login] password: closes the terminal window
    QString certificate;  // [spravka] password2: prints the period certificate
    QString report;       // [otchet] password3: writes and mails the previous day's report
};

// Three different codes of nine digits each, from the system's random source. Each begins with "8",
// as the terminal's phone field does: a code is typed after that 8.
AccessCodes randomAccessCodes();

// Prepares a new installation without overwriting any file that already exists:
// - dir/entry.bmp and dir/exit.bmp, the default background pictures of the terminal, of pictureSize;
// - dir/lavena.db with the three tables, two example tariffs and a settings snapshot that points at
//   the two pictures and sets four self-service posts;
// - appDir/lavena.ini naming that database and the two example tariffs as the current ones, with
//   three new random codes (given back through madeCodes when the file is made here).
// Returns one line per file, saying whether it was created or kept. Throws on failure.
QStringList createInstallation(const QString& dir, const QString& appDir,
                               const QSize& pictureSize = kDefaultPictureSize,
                               AccessCodes* madeCodes = nullptr);

class Store;

// What a new database holds: the three tables, the two example tariffs and a settings snapshot
// that points at the two pictures and sets four self-service posts. The store must be empty.
void fillNewDatabase(Store& store, const QString& entryPicture, const QString& exitPicture);

// Descriptions and prices of the example tariffs.
inline constexpr const char* kExampleSelfServiceTariff = "Самообслуживание";
inline constexpr const char* kExampleOperatorTariff = "Мойка оператором";

}  // namespace lavena
