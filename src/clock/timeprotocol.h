#pragma once
#include "io/timeprotocol.h"  // moved; this path stays for code that includes it
