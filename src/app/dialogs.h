#pragma once
#include "gui/widgets/dialogs.h"  // moved; this path stays for code that includes it
