#pragma once
#include "domain/clock.h"  // moved; this path stays for code that includes it
