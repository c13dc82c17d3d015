#pragma once
#include "gui/console/console.h"  // moved; this path stays for code that includes it
