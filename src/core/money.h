#pragma once
#include "domain/money.h"  // moved; this path stays for code that includes it
