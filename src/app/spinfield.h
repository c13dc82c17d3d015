#pragma once
#include "gui/widgets/spinfield.h"  // moved; this path stays for code that includes it
