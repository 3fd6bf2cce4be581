#include "app/uMaths.h"

#include <cmath>
#include <string>

#include "platform/Exceptions.h"

namespace qv {

long double AmplitudeToDB(int fullScale, double x) {
  if (fullScale <= 0)
    throw EArgumentError("AmplitudeToDB: full scale must be positive, got " + std::to_string(fullScale));
  const long double scale = static_cast<long double>(fullScale);
  const long double oneStep = 20.0L * std::log10(1.0L / scale);
  // An unordered comparison is the one computation here that would fault: NaN
  // reads as one step, like zero. Infinity is an exact operand and stays
  // infinite.
  if (std::isnan(x) || x == 0) return oneStep;
  return 20.0L * std::log10(std::fabs(static_cast<long double>(x)) / scale);
}

double AmplitudeToDB16(double x) { return static_cast<double>(AmplitudeToDB(32768, x)); }

double AmplitudeToDB24(double x) { return static_cast<double>(AmplitudeToDB(8388608, x)); }

}  // namespace qv
