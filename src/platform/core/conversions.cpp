/*
 * Turns doubles into 16-bit or 32-bit integers and text into numbers or truth values, raising an
 * error where no result fits.
 */
#include "platform/core/conversions.h"

#include <cmath>
#include <limits>

#include "platform/core/errors.h"

namespace platform {
namespace {
template <class Int>
Int roundedInto(double value) {
  const double rounded = RoundHalfEven(value);
  // The range test follows the rounding: for CInt 32767.4 becomes 32767 and fits, while 32767.5
  // becomes 32768 and raises. Being negated, it also catches NaN, which fails both comparisons.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
    raise(err::kOverflow);
  return static_cast<Int>(rounded);
}
}  // namespace

double RoundHalfEven(double value) { return std::nearbyint(value); }  // FE_TONEAREST

int16_t CInt(double value) { return roundedInto<int16_t>(value); }
int32_t CLng(double value) { return roundedInto<int32_t>(value); }

double CDbl(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) raise(err::kTypeMismatch);
  return value;
}

bool CBool(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  // Empty text is no number, so it raises here.
  return CDbl(trimmed) != 0.0;
}

}  // namespace platform
