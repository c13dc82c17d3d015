#pragma once

#include "domain/loyalty.h"

namespace lavena {

class SettingsFile;

// The settings about customers, kept in the settings file beside the others and read at the moment
// of use: the bonus for regulars ([loyalty]) and how long phone numbers are kept ([phones]).

// The bonus rule as saved. A missing section is the rule switched off; figures out of their ranges
// (a file edited by hand) switch it off too, so a customer is never given a bonus nobody chose.
LoyaltyRule readLoyaltyRule(const SettingsFile& settings);
// Throws SettingsError when the file cannot be written.
void writeLoyaltyRule(const SettingsFile& settings, const LoyaltyRule& rule);

// Months a visit's phone number is kept after the visit left; 0 keeps them always (also for a value
// that is not a whole number from 0 to kMaxPhoneKeepMonths).
constexpr int kMaxPhoneKeepMonths = 120;
int readPhoneKeepMonths(const SettingsFile& settings);
void writePhoneKeepMonths(const SettingsFile& settings, int months);

}  // namespace lavena
