#pragma once
#include "gui/widgets/widgets.h"  // moved; this path stays for code that includes it
