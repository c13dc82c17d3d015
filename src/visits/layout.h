#pragma once
#include "print/layout.h"  // moved; this path stays for code that includes it
