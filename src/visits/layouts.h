#pragma once
#include "print/tickets.h"  // moved; this path stays for code that includes it
