#pragma once
#include "io/inifile.h"  // moved; this path stays for code that includes it
