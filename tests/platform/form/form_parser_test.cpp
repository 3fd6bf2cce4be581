/*
 * Checks that ParseForm turns description text into a TFormNode tree: node name and class,
 * property paths, typed values and child objects, each with a line and column. It covers every
 * value form, reading numbers independent of the locale, a table of malformed texts with their
 * expected position and exact reason, and the nesting limit.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <string>

#include "platform/form/FormParser.h"

namespace qv {
namespace {

// The byte-order mark is skipped and not counted: the class name is at column 16 because "object
// fmMain: " is 15 characters.
TEST(FormParser, ReadsEveryValueFormWithItsPosition) {
  const TFormNode root = ParseForm(
      "\xEF\xBB\xBF"
      "object fmMain: TfmMain // the window\n"
      "  Caption = 'Activer g''én'#233'rateur' + ' (1020 Hz)'\n"
      "  Font.Height = -11\n"
      "  Color = $00FF\n"
      "  Frequency = 1000.000000000000000000\n"
      "  Tiny = -2.5E-3\n"
      "  BorderIcons = [biSystemMenu, biMinimize]\n"
      "  Empty = []\n"
      "  Values = ((0.8200371127758072 -1.64007422555161) ())\n"
      "  Channels = <\n"
      "    item\n"
      "      InputPin.SourcePin = 'fmMain.A.OutputPin'\n"
      "    end>\n"
      "  OnCreate = FormCreate\n"
      "  object A: TProbe\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(root.Name, "fmMain");
  EXPECT_EQ(root.ClassName, "TfmMain");
  EXPECT_EQ(root.ClassPosition.Line, 1);
  EXPECT_EQ(root.ClassPosition.Column, 16);
  const auto& p = root.Properties;
  // There are ten entries, from Caption to OnCreate. The nested object A goes to Children, not to
  // Properties.
  ASSERT_EQ(p.size(), 10u);
  EXPECT_EQ(p[0].Value.Kind, TFormValueKind::String);
  // The quoted pieces, the #-code and the + operand join into one string, and a doubled quote
  // inside becomes one quote.
  EXPECT_EQ(p[0].Value.Text, "Activer g'énérateur (1020 Hz)");
  EXPECT_EQ(p[1].Path, "Font.Height");
  EXPECT_EQ(p[1].Value.Integer, -11);
  EXPECT_EQ(p[1].Position.Line, 3);
  EXPECT_EQ(p[1].Position.Column, 3);
  // The value's own position is kept apart from the property's: "  Font.Height = " is 16
  // characters, so -11 starts at column 17.
  EXPECT_EQ(p[1].Value.Position.Column, 17);
  // The $ prefix reads hex digits, so $00FF gives 255.
  EXPECT_EQ(p[2].Value.Integer, 255);
  EXPECT_EQ(p[3].Value.Kind, TFormValueKind::Float);
  // A decimal point makes the value Float even when the number is whole.
  EXPECT_EQ(p[3].Value.Float, 1000.0);
  EXPECT_EQ(p[4].Value.Float, -2.5e-3);
  ASSERT_EQ(p[5].Value.Kind, TFormValueKind::Set);
  ASSERT_EQ(p[5].Value.Elements.size(), 2u);
  EXPECT_EQ(p[5].Value.Elements[1].Text, "biMinimize");
  EXPECT_TRUE(p[6].Value.Elements.empty());
  ASSERT_EQ(p[7].Value.Elements.size(), 2u);
  EXPECT_EQ(p[7].Value.Elements[0].Elements[0].Float, 0.8200371127758072);
  EXPECT_EQ(p[7].Value.Elements[0].Elements[1].Float, -1.64007422555161);
  EXPECT_TRUE(p[7].Value.Elements[1].Elements.empty());
  ASSERT_EQ(p[8].Value.Items.size(), 1u);
  EXPECT_EQ(p[8].Value.Items[0].Properties[0].Path, "InputPin.SourcePin");
  EXPECT_TRUE(p[9].Value.IsIdentifier("FormCreate"));
  EXPECT_EQ(p[9].Path, "OnCreate");
  ASSERT_EQ(root.Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Name, "A");
}

// setlocale's returned text can be overwritten by later calls, so it is copied first. The old
// locale is restored before the check. The message says whether a comma locale was actually tried.
TEST(FormParser, ReadsNumbersTheSameWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const TFormNode root = ParseForm("object a: T\n  X = 0.677732204404086\nend");
  std::setlocale(LC_NUMERIC, old.c_str());
  EXPECT_EQ(root.Properties[0].Value.Float, 0.677732204404086) << (comma ? "comma locale" : "C locale only");
}

struct Malformed {
  const char* Text;
  int Line;
  int Column;
  const char* Reason;
};

// Names the case by where it fails, not by its pointers, so test names stay the
// same from one run to the next.
void PrintTo(const Malformed& m, std::ostream* os) { *os << "line " << m.Line << " column " << m.Column; }

class FormParserMalformed : public ::testing::TestWithParam<Malformed> {};

// Unlike the loader cases, Reason must match exactly, and what() must begin with "Line N, column
// ".
TEST_P(FormParserMalformed, NamesLineAndColumn) {
  const Malformed& m = GetParam();
  try {
    ParseForm(m.Text);
    FAIL() << "parsed";
  } catch (const EFormError& e) {
    EXPECT_EQ(e.Position().Line, m.Line) << e.what();
    EXPECT_EQ(e.Position().Column, m.Column) << e.what();
    EXPECT_EQ(e.Reason(), m.Reason);
    EXPECT_EQ(std::string(e.what()).rfind("Line " + std::to_string(m.Line) + ", column ", 0), 0u);
  }
}

// Examples: "object a T" fails at column 10, where T stands in place of the colon. "  X.= 1" fails
// at column 5, on the "=" after the dot.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormParserMalformed,
    ::testing::Values(Malformed{"", 1, 1, "\"object\" expected"},
                      Malformed{"object a: T\n", 2, 1, "\"end\" expected"},
                      Malformed{"object a T\nend", 1, 10, "\":\" expected"},
                      Malformed{"object a: T\n  X = 'abc\nend", 2, 7, "Unterminated string"},
                      Malformed{"object a: T\n  X = ?\nend", 2, 7, "Invalid character"},
                      Malformed{"object a: T\n  X = 99999999999999999999\nend", 2, 7, "Number out of range"},
                      Malformed{"object a: T\n  X = 1e999\nend", 2, 7, "Number out of range"},
                      Malformed{"object a: T\n  X = 12abc\nend", 2, 7, "Invalid number"},
                      Malformed{"object a: T\n  X = 1.5e\nend", 2, 7, "Exponent digits expected"},
                      Malformed{"object a: T\n  X = #55296\nend", 2, 7, "Invalid character code"},
                      Malformed{"object a: T\n  X = '\xC3('\nend", 2, 8, "Invalid UTF-8 in string"},
                      Malformed{"object a: T\n  X = (1 2\nend", 3, 1, "Value expected"},
                      Malformed{"object a: T\n  X = [a b]\nend", 2, 10, "\"]\" expected"},
                      Malformed{"object a: T\n  X = <item Y = 1>\nend", 2, 18, "\"end\" expected"},
                      Malformed{"object a: T\n  object b: U\n  end\n  X = 1\nend", 4, 3,
                                "Property after a nested object"},
                      Malformed{"object a: T\nend\nend", 3, 1, "Text after the end of the description"},
                      Malformed{"object a: T\n  X.= 1\nend", 2, 5, "Property name expected"}));

// One opening parenthesis past kMaxFormNesting must be refused on the value's line, 2.
TEST(FormParser, RefusesNestingBeyondItsLimit) {
  std::string deep = "object a: T\n  X = ";
  for (int i = 0; i < kMaxFormNesting + 1; ++i) deep += "(";
  try {
    ParseForm(deep);
    FAIL() << "parsed";
  } catch (const EFormError& e) {
    EXPECT_EQ(e.Reason(), "Nesting too deep");
    EXPECT_EQ(e.Position().Line, 2);
  }
}

}  // namespace
}  // namespace qv
