#pragma once
// The runtime's numeric conversions: rounding half to even, overflow raises 6,
// text that is not a number raises 13.

#include <QString>
#include <cstdint>

namespace platform {

double RoundHalfEven(double value);
int16_t CInt(double value);        // 16-bit; raises 6 out of range
int32_t CLng(double value);        // 32-bit; raises 6 out of range
double CDbl(const QString& text);  // raises 13 unless text is a number
bool CBool(const QString& text);   // "0" false, other numbers and "True" true; raises 13

}  // namespace platform
