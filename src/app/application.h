#pragma once
#include "gui/widgets/application.h"  // moved; this path stays for code that includes it
