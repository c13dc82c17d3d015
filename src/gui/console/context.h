#pragma once

#include "gui/console/services.h"
#include "site/site.h"

namespace lavena {

class Dialogs;
class Gate;

// What every tab of the console works with: the wash's day (settings in force, database, services),
// the gate that prints copies of tickets, and the boxes the windows show. Owned by the console,
// shared by its tabs.
struct ConsoleContext {
    Site& site;
    Gate& gate;
    const Services& services;

    Dialogs& dialogs() const { return *services.dialogs; }
    const Clock& clock() const { return site.clock(); }
    Store& store() const { return site.store(); }
    SiteSettings& settings() const { return site.settings(); }
    AppState& state() const { return site.state(); }
};

}  // namespace lavena
