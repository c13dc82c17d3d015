#pragma once
#include "domain/texts.h"  // moved; this path stays for code that includes it
