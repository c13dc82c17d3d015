#pragma once
#include "print/summaries.h"  // moved; this path stays for code that includes it
