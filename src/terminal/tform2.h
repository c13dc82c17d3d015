#pragma once
#include "gui/terminal/tform2.h"  // moved; this path stays for code that includes it
