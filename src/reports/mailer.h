#pragma once
#include "io/mailer.h"  // moved; this path stays for code that includes it
