#pragma once
#include "domain/records.h"  // moved; this path stays for code that includes it
