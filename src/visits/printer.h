#pragma once
#include "print/printer.h"  // moved; this path stays for code that includes it
