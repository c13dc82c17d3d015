#pragma once
#include "gui/terminal/images.h"  // moved; this path stays for code that includes it
