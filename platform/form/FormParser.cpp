/*
 * Turns the text of a window description into a TFormNode tree, using a hand-written lexer and a
 * recursive-descent parser. Parser keeps a view of the text, a byte cursor, the current line and
 * the offset where that line starts, plus one lookahead token in FTok. The constructor reads the
 * first token; the parse methods then inspect FTok and call Next to consume it. Objects, sets,
 * lists and collections pass a depth counter down by value, which bounds nesting. Failures go
 * through Fail, which throws EFormError at the position of the offending token or character.
 */
#include "platform/form/FormParser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qv {
namespace {

// End is also the kind of a default-constructed token, which is what Next leaves when the text is
// exhausted.
enum class TokKind { End, Identifier, Integer, Float, String, Symbol };

struct Token {
  TokKind Kind = TokKind::End;
  TFormPosition Pos;
  std::string Text;  // identifier, string contents, or the symbol
  std::int64_t Integer = 0;
  double Float = 0.0;
};

// Identifiers are ASCII only. Non-ASCII bytes are accepted only inside quoted strings and
// comments; elsewhere Next rejects them as invalid characters.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a code point already checked by ReadString (at most 0x10FFFF, no surrogates). For
// example, 0xE9 becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes 0x80 to 0xC1 and 0xF5 and above fall through to the final else and return 0, since
  // none of them can start a well-formed sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so the loop never reads past the
  // view.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // least[n] is the smallest code point that needs n bytes, so overlong forms fail. For example,
  // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the function returns 2.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

class Parser {
 public:
  // Setting FLineStart along with FPos when skipping the byte-order mark keeps the first real
  // character at column 1. Next then loads the first token so Parse can test it at once.
  explicit Parser(std::string_view text) : FText(text) {
    // A byte-order mark is not part of the description.
    if (FText.substr(0, 3) == "\xEF\xBB\xBF") FPos = FLineStart = 3;
    Next();
  }

  TFormNode Parse() {
    // Exactly one root object is accepted; ParseObject itself consumes the keyword.
    if (!IsWord("object")) Fail(FTok.Pos, "\"object\" expected");
    TFormNode root = ParseObject(0);
    // Anything left after the root's end, including a second object, fails here.
    if (FTok.Kind != TokKind::End) Fail(FTok.Pos, "Text after the end of the description");
    return root;
  }

 private:
  [[noreturn]] void Fail(TFormPosition pos, const std::string& reason) { throw EFormError(pos, reason); }

  // Columns count bytes from the line start, so a multibyte UTF-8 character moves the column on by
  // its byte length.
  TFormPosition Here() const { return {FLine, static_cast<int>(FPos - FLineStart) + 1}; }

  bool IsWord(const char* w) const { return FTok.Kind == TokKind::Identifier && FTok.Text == w; }
  bool IsSymbol(const char* s) const { return FTok.Kind == TokKind::Symbol && FTok.Text == s; }
  void Expect(const char* s) {
    if (!IsSymbol(s)) Fail(FTok.Pos, std::string("\"") + s + "\" expected");
    Next();
  }
  std::string ExpectIdentifier(const char* what) {
    if (FTok.Kind != TokKind::Identifier) Fail(FTok.Pos, std::string(what) + " expected");
    // The text is moved out before Next resets FTok, which saves a copy.
    std::string s = std::move(FTok.Text);
    Next();
    return s;
  }
  // depth is the caller's by-value copy, so the increment only covers the parse below this call.
  // The root object reaches 1, and a limit of 64 allows 64 levels of objects and compound values
  // together.
  void Enter(int& depth, TFormPosition pos) {
    if (++depth > kMaxFormNesting) Fail(pos, "Nesting too deep");
  }

  // Precondition: FTok is the keyword object. Properties are read while the token is a non-keyword
  // identifier, then the nested objects follow.
  TFormNode ParseObject(int depth) {
    TFormNode node;
    node.Position = FTok.Pos;
    Enter(depth, node.Position);
    Next();  // "object"
    node.NamePosition = FTok.Pos;
    node.Name = ExpectIdentifier("Object name");
    Expect(":");
    node.ClassPosition = FTok.Pos;
    node.ClassName = ExpectIdentifier("Class name");
    while (FTok.Kind == TokKind::Identifier && !IsWord("object") && !IsWord("end"))
      node.Properties.push_back(ParseProperty(depth));
    while (IsWord("object")) node.Children.push_back(ParseObject(depth));
    // Once the children are read, only end may follow. An identifier here means a property was
    // written after a nested object, so it gets its own message.
    if (!IsWord("end")) {
      if (FTok.Kind == TokKind::Identifier) Fail(FTok.Pos, "Property after a nested object");
      Fail(FTok.Pos, "\"end\" expected");
    }
    Next();
    return node;
  }

  TFormProperty ParseProperty(int depth) {
    TFormProperty p;
    p.Position = FTok.Pos;
    p.Path = ExpectIdentifier("Property name");
    // Blanks are skipped between tokens, so Font . Height reads the same as Font.Height and gives
    // the path "Font.Height".
    while (IsSymbol(".")) {
      Next();
      p.Path += '.';
      p.Path += ExpectIdentifier("Property name");
    }
    Expect("=");
    p.Value = ParseValue(depth);
    return p;
  }

  // Scalars return at once without touching depth. Only sets, lists and collections call Enter, so
  // a list inside a list counts as two levels.
  TFormValue ParseValue(int depth) {
    TFormValue v;
    v.Position = FTok.Pos;
    switch (FTok.Kind) {
      case TokKind::Integer:
        v.Kind = TFormValueKind::Integer;
        v.Integer = FTok.Integer;
        Next();
        return v;
      case TokKind::Float:
        v.Kind = TFormValueKind::Float;
        v.Float = FTok.Float;
        Next();
        return v;
      case TokKind::String:
        v.Kind = TFormValueKind::String;
        v.Text = std::move(FTok.Text);
        Next();
        // 'a' + 'b': one string written over several lines.
        while (IsSymbol("+")) {
          Next();
          // Each part after a + must be another string, so 'a' + 5 fails here.
          if (FTok.Kind != TokKind::String) Fail(FTok.Pos, "String expected");
          v.Text += FTok.Text;
          Next();
        }
        return v;
      case TokKind::Identifier:
        // The structural keywords cannot be bare values, so a value missing before end is reported
        // here instead of end being swallowed.
        if (IsWord("end") || IsWord("object") || IsWord("item")) Fail(FTok.Pos, "Value expected");
        v.Kind = TFormValueKind::Identifier;
        v.Text = std::move(FTok.Text);
        Next();
        return v;
      case TokKind::Symbol:
        break;
      case TokKind::End:
        Fail(FTok.Pos, "Value expected");
    }
    Enter(depth, v.Position);
    if (IsSymbol("[")) {
      v.Kind = TFormValueKind::Set;
      Next();
      if (!IsSymbol("]")) {
        // Set elements are identifiers separated by commas. An empty [] is allowed, but a trailing
        // comma fails because ExpectIdentifier then meets ].
        for (;;) {
          TFormValue e;
          e.Kind = TFormValueKind::Identifier;
          e.Position = FTok.Pos;
          e.Text = ExpectIdentifier("Identifier");
          v.Elements.push_back(std::move(e));
          if (!IsSymbol(",")) break;
          Next();
        }
      }
      Expect("]");
    } else if (IsSymbol("(")) {
      v.Kind = TFormValueKind::List;
      Next();
      while (!IsSymbol(")")) v.Elements.push_back(ParseValue(depth));
      Next();
    } else if (IsSymbol("<")) {
      v.Kind = TFormValueKind::Collection;
      Next();
      // Each item is the keyword item, its properties, then end. An empty <> gives a collection
      // with no items.
      while (IsWord("item")) {
        TFormItem item;
        item.Position = FTok.Pos;
        Next();
        while (FTok.Kind == TokKind::Identifier && !IsWord("end"))
          item.Properties.push_back(ParseProperty(depth));
        if (!IsWord("end")) Fail(FTok.Pos, "\"end\" expected");
        Next();
        v.Items.push_back(std::move(item));
      }
      Expect(">");
    } else {
      Fail(FTok.Pos, "Value expected");
    }
    return v;
  }

  // ------------------------------------------------------------------ lexer

  void SkipBlanks() {
    // Line starts are recorded here so that Here can work out columns. A // comment stops at its
    // newline, which the next pass of the loop counts. A lone / is left for Next to reject.
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        ++FPos;
        ++FLine;
        FLineStart = FPos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++FPos;
      } else if (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
      } else {
        return;
      }
    }
  }

  void Next() {
    SkipBlanks();
    // FTok is reset before scanning, so at the end of the text the token is End, positioned just
    // past the last blank.
    FTok = Token{};
    FTok.Pos = Here();
    if (FPos >= FText.size()) return;
    const char c = FText[FPos];
    if (IsIdentStart(c)) {
      const std::size_t start = FPos;
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
      FTok.Kind = TokKind::Identifier;
      FTok.Text = std::string(FText.substr(start, FPos - start));
    } else if (IsDigit(c) || c == '$' ||
               ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
                (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '$'))) {
      // A sign belongs to a number only when a digit or $ follows it directly. Otherwise + and -
      // are symbols, as in string concatenation.
      ReadNumber();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (std::string_view("=:.,[]()<>+").find(c) != std::string_view::npos) {
      FTok.Kind = TokKind::Symbol;
      FTok.Text = std::string(1, c);
      ++FPos;
    } else {
      Fail(FTok.Pos, "Invalid character");
    }
  }

  void ReadNumber() {
    const TFormPosition pos = FTok.Pos;
    bool negative = false;
    // The sign is consumed here, and only a minus is remembered, because from_chars does not
    // accept a leading +.
    if (FText[FPos] == '-' || FText[FPos] == '+') negative = FText[FPos++] == '-';
    if (FText[FPos] == '$') {
      ++FPos;
      const std::size_t start = FPos;
      while (FPos < FText.size() && IsHexDigit(FText[FPos])) ++FPos;
      if (FPos == start) Fail(pos, "Hexadecimal digits expected");
      std::uint64_t u = 0;
      // The hex digits are parsed unsigned and capped at the int64 maximum before the sign is
      // applied. For example, -$2A gives u = 42 and Integer = -42.
      const auto [end, ec] = std::from_chars(FText.data() + start, FText.data() + FPos, u, 16);
      if (ec != std::errc() || u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        Fail(pos, "Number out of range");
      FTok.Kind = TokKind::Integer;
      FTok.Integer = negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
      CheckNumberEnd(pos);
      return;
    }
    const std::size_t digits = FPos;
    while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    bool isFloat = false;
    // A dot makes a float only when a digit follows it, so in 1.x or 1. the number ends before the
    // dot.
    if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsDigit(FText[FPos + 1])) {
      isFloat = true;
      ++FPos;
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    }
    // An exponent also makes a float: 2e3 reads as 2000.0, while 2e alone fails.
    if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
      std::size_t p = FPos + 1;
      if (p < FText.size() && (FText[p] == '+' || FText[p] == '-')) ++p;
      if (p >= FText.size() || !IsDigit(FText[p])) Fail(pos, "Exponent digits expected");
      while (p < FText.size() && IsDigit(FText[p])) ++p;
      FPos = p;
      isFloat = true;
    }
    // The minus sign is put back into the text so from_chars sees -11 for Font.Height = -11.
    std::string text = negative ? "-" : "";
    text += FText.substr(digits, FPos - digits);
    // from_chars reads the C form whatever the locale; a '+' sign it leaves out.
    if (isFloat) {
      double d = 0.0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // An exponent too large for a double, such as 1e400, fails here as out of range.
      if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d))
        Fail(pos, "Number out of range");
      FTok.Kind = TokKind::Float;
      FTok.Float = d;
    } else {
      std::int64_t i = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
      // Decimal integers outside int64, such as 9223372036854775808, fail here.
      if (ec != std::errc() || end != text.data() + text.size()) Fail(pos, "Number out of range");
      FTok.Kind = TokKind::Integer;
      FTok.Integer = i;
    }
    CheckNumberEnd(pos);
  }

  // "12abc" or "1.5.3" are not two tokens.
  void CheckNumberEnd(TFormPosition pos) {
    // A $ directly after a number is refused as well, so 12$A is not read as 12 followed by a hex
    // number.
    if (FPos < FText.size() && (IsIdentChar(FText[FPos]) || FText[FPos] == '$')) Fail(pos, "Invalid number");
  }

  // Reads a run of adjacent quoted parts and #code parts into one string. For example,
  // 'It''s'#10'ok' gives It's, a newline, then ok.
  void ReadString() {
    FTok.Kind = TokKind::String;
    std::string& out = FTok.Text;
    while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) {
      if (FText[FPos] == '#') {
        const TFormPosition at = Here();
        ++FPos;
        const std::size_t start = FPos;
        while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
        std::uint32_t cp = 0;
        const auto [end, ec] = std::from_chars(FText.data() + start, FText.data() + FPos, cp);
        // #233 appends 0xE9 as C3 A9. A # with no digits, a code above 0x10FFFF, a surrogate, or a
        // number too large for uint32 fails at the #.
        if (FPos == start || ec != std::errc() || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          Fail(at, "Invalid character code");
        AppendUtf8(out, cp);
        continue;
      }
      const TFormPosition at = Here();
      ++FPos;
      for (;;) {
        // A quoted part cannot span lines; longer text is joined with + instead.
        if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
          Fail(at, "Unterminated string");
        const char c = FText[FPos];
        if (c == '\'') {
          // A doubled quote stands for one quote character and does not end the part.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
            out += '\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        // Bytes are copied one validated character at a time, so the result is well-formed UTF-8.
        const std::size_t n = Utf8Length(FText, FPos);
        if (n == 0) Fail(Here(), "Invalid UTF-8 in string");
        out.append(FText.substr(FPos, n));
        FPos += n;
      }
    }
  }

  // A view, so the text must outlive the Parser; ParseForm uses the parser only within one call.
  std::string_view FText;
  std::size_t FPos = 0;
  int FLine = 1;
  // Byte offset where the current line begins, used by Here.
  std::size_t FLineStart = 0;
  Token FTok;
};

}  // namespace

// Each call builds a temporary Parser, so no parse state is shared between calls.
TFormNode ParseForm(std::string_view text) { return Parser(text).Parse(); }

}  // namespace qv
