#pragma once
#include "io/csvreport.h"  // moved; this path stays for code that includes it
