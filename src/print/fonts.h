#pragma once

#include <QString>

namespace lavena {

// The forms are drawn for Tahoma, Arial and Arial Narrow. Liberation Sans and Liberation Sans
// Narrow have Arial's widths and are found by fontconfig; the Tahoma with Cyrillic letters that
// Debian ships with its Windows compatibility fonts lies outside fontconfig's folders and is
// registered with the program here. Safe to call often; needs a running Qt GUI application.
// Returns whether a Tahoma face is available.
bool ensureFormFonts();

// Where the Tahoma files are looked for; tests and other systems may name another folder.
QString tahomaFolder();

}  // namespace lavena
