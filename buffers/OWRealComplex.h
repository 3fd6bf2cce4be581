#pragma once
// The complex value record: one element of a complex buffer and the operand of
// the complex arithmetic. Same layout as the vector primitives' Ipp64fc.
#include <type_traits>

#include "platform/VectorLibrary.h"

namespace qv {

struct TOWRealComplex {
  double Real = 0;
  double Imaginary = 0;
  friend bool operator==(const TOWRealComplex&, const TOWRealComplex&) = default;
};
static_assert(sizeof(TOWRealComplex) == 16 && std::is_standard_layout_v<TOWRealComplex>);
static_assert(sizeof(TOWRealComplex) == sizeof(Ipp64fc));

}  // namespace qv
