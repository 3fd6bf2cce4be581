#pragma once
// Loader of the vendor's vector-primitive libraries (version 7.0 only).
//
// Each primitive is a TPrimitive object named after its export. At start-up
// LoadVectorLibraries tries the vendor's shared libraries, checks that each
// reports version 7.0, and binds every primitive by its export name; a missing
// library or export leaves the built-in routine of the same published
// semantics in place. Before loading (and after unloading) the built-ins serve.
// Declare primitives with QV_PRIMITIVE in a header and define them with
// QV_PRIMITIVE_DEF beside their built-in routine.
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

using Ipp8u = std::uint8_t;
using Ipp16s = std::int16_t;
using Ipp16u = std::uint16_t;
using Ipp32s = std::int32_t;
using Ipp32u = std::uint32_t;
using Ipp64s = std::int64_t;
using Ipp32f = float;
using Ipp64f = double;
struct Ipp64fc {
  Ipp64f re;
  Ipp64f im;
};
struct Ipp32fc {
  Ipp32f re;
  Ipp32f im;
};
using IppStatus = int;
// Region of interest of the image primitives: columns and rows.
struct IppiSize {
  int width;
  int height;
};
enum IppHintAlgorithm { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

// Status codes of the published interface that our built-ins return.
inline constexpr IppStatus ippStsNoErr = 0;
inline constexpr IppStatus ippStsDivByZero = 6;  // warning: result replaced
inline constexpr IppStatus ippStsSizeErr = -6;
inline constexpr IppStatus ippStsNullPtrErr = -8;
inline constexpr IppStatus ippStsMemAllocErr = -9;
inline constexpr IppStatus ippStsDivByZeroErr = -10;
inline constexpr IppStatus ippStsStepErr = -14;
inline constexpr IppStatus ippStsScaleRangeErr = -13;
inline constexpr IppStatus ippStsFftOrderErr = -15;
inline constexpr IppStatus ippStsFftFlagErr = -16;
inline constexpr IppStatus ippStsBadArgErr = -5;
inline constexpr IppStatus ippStsLnNegArg = 8;  // warning
inline constexpr IppStatus ippStsSqrtNegArg = 3;  // warning

enum class TVectorLib { Core, S, I, CC, CV };

class TPrimitiveBase {
 public:
  TPrimitiveBase(const char* name, TVectorLib lib);
  virtual ~TPrimitiveBase() = default;
  const char* Name() const { return FName; }
  TVectorLib Library() const { return FLib; }
  // True while the vendor's routine is bound.
  virtual bool IsVendor() const = 0;
  virtual void Bind(void* symbol) = 0;
  virtual void UseBuiltin() = 0;
  // The next primitive defined, or null.
  TPrimitiveBase* Next() const { return FNext; }

 private:
  const char* FName;
  TVectorLib FLib;
  TPrimitiveBase* FNext = nullptr;
};

// Every primitive, in the order of definition. The primitives are chained
// through themselves: they are defined during static initialisation, where a
// failed allocation could only end the process.
class TPrimitiveList {
 public:
  class iterator {
   public:
    explicit iterator(TPrimitiveBase* p) : FAt(p) {}
    TPrimitiveBase* operator*() const { return FAt; }
    iterator& operator++() {
      FAt = FAt->Next();
      return *this;
    }
    bool operator==(const iterator& other) const = default;

   private:
    TPrimitiveBase* FAt;
  };
  iterator begin() const;
  iterator end() const { return iterator(nullptr); }
};

template <class Sig>
class TPrimitive;

template <class R, class... A>
class TPrimitive<R(A...)> : public TPrimitiveBase {
 public:
  using Fn = R (*)(A...);
  TPrimitive(const char* name, TVectorLib lib, Fn builtin)
      : TPrimitiveBase(name, lib), FFn(builtin), FBuiltin(builtin) {}
  R operator()(A... a) const { return FFn(a...); }
  bool IsVendor() const override { return FFn != FBuiltin; }
  void Bind(void* symbol) override { FFn = symbol ? reinterpret_cast<Fn>(symbol) : FBuiltin; }
  void UseBuiltin() override { FFn = FBuiltin; }
  Fn Builtin() const { return FBuiltin; }

 private:
  Fn FFn;
  Fn FBuiltin;
};

// Loads what is present; safe to call again (reloads). Environment variable
// QV_NO_VECTOR_LIBRARY=1 forces the built-ins.
void LoadVectorLibraries();
void UnloadVectorLibraries();
bool VectorLibraryLoaded(TVectorLib lib);
TPrimitiveList RegisteredPrimitives();
TPrimitiveBase* FindPrimitive(const std::string& name);
// The file names tried for a library, in order.
std::vector<std::string> VectorLibraryFileNames(TVectorLib lib);

}  // namespace qv

#define QV_PRIMITIVE(name, lib, sig) extern ::qv::TPrimitive<sig> name
#define QV_PRIMITIVE_DEF(name, lib, sig, builtin) ::qv::TPrimitive<sig> name(#name, ::qv::TVectorLib::lib, builtin)
