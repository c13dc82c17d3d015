#pragma once
#include "gui/widgets/guard.h"  // moved; this path stays for code that includes it
