#pragma once
#include "gui/widgets/textgrid.h"  // moved; this path stays for code that includes it
