#pragma once
#include "gui/state.h"  // moved; this path stays for code that includes it
