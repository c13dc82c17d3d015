#pragma once

#include "gui/console/services.h"

namespace lavena {

class Clock;
class Dialogs;
class SettingsFile;
class Store;
struct AppState;

// What every tab of the console works with: the program's state, the database, the settings file
// and the services of the outside world. Owned by the console, shared by its tabs.
struct ConsoleContext {
    AppState& state;
    Store& store;
    SettingsFile& settings;
    const Services& services;

    Dialogs& dialogs() const { return *services.dialogs; }
    const Clock& clock() const { return *services.clock; }
};

}  // namespace lavena
