#pragma once
// GUIDs identify interfaces, stream types and operations. They are written in
// the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and parsed at compile time.
#include <array>
#include <cstdint>
#include <string>

namespace qv {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  constexpr bool operator==(const TGUID&) const = default;
  constexpr auto operator<=>(const TGUID&) const = default;
  constexpr bool IsEmpty() const { return *this == TGUID{}; }
  std::string ToString() const;

  // Parses the braced registry form; a malformed literal fails to compile when
  // used in a constant expression and throws otherwise.
  static constexpr TGUID Parse(const char* s);
};

namespace detail {
constexpr std::uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  throw "bad hex digit in GUID";
}
constexpr std::uint32_t Hex(const char* s, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[i]);
  return v;
}
}  // namespace detail

constexpr TGUID TGUID::Parse(const char* s) {
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "bad GUID literal";
  TGUID g;
  g.D1 = detail::Hex(s + 1, 8);
  g.D2 = static_cast<std::uint16_t>(detail::Hex(s + 10, 4));
  g.D3 = static_cast<std::uint16_t>(detail::Hex(s + 15, 4));
  g.D4[0] = static_cast<std::uint8_t>(detail::Hex(s + 20, 2));
  g.D4[1] = static_cast<std::uint8_t>(detail::Hex(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<std::uint8_t>(detail::Hex(s + 25 + 2 * i, 2));
  return g;
}

}  // namespace qv
