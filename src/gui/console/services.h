#pragma once

#include "site/environment.h"

namespace lavena {

class Dialogs;

// What the outside world gives a running program: the wash's environment and the boxes and dialogs
// its windows show.
struct Services : SiteEnvironment {
    Dialogs* dialogs = nullptr;
};

}  // namespace lavena
