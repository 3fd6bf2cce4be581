// The top-level error display and the run-time error box: their exact texts,
// their two rules for a final ".", and that no exception leaves a handler.
#include <gtest/gtest.h>

#include <QPushButton>
#include <thread>
#include <vector>

#include "app/Button.h"
#include "app/ErrorDisplay.h"
#include "app_fixture.h"
#include "platform/MainThread.h"

using namespace qv;

namespace {

// Fixture that sends each error box to Shown instead of presenting it. TearDown passes nullptr so
// the lambda, which captures this fixture, is not left installed once the fixture is destroyed.
class ErrorDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorBoxPresenter([this](const TErrorBox& box) { Shown.push_back(box); });
  }
  void TearDown() override { SetErrorBoxPresenter(nullptr); }
  std::vector<TErrorBox> Shown;
};

}  // namespace

// The rule compares the last character with '.'. '4' (0x34) and letters sort above '.' (0x2E), so
// they get a point. '!' (0x21), ')' (0x29) and ' ' (0x20) sort below it, so they keep the text
// unchanged. The text is also unchanged when it already ends in '.', or when it is empty and has
// no last character.
TEST(ErrorTexts, TopLevelAddsAPointOnlyAfterACharacterThatSortsAboveIt) {
  const struct {
    const char* Message;
    const char* Shown;
  } cases[] = {
      {"Division par zéro en virgule flottante", "Division par zéro en virgule flottante."},
      {"Can't open audio device.", "Can't open audio device."},
      {"Device busy - 4 - 4", "Device busy - 4 - 4."},  // digits sort above "."
      {"Fin!", "Fin!"},                                 // "!" sorts below "."
      {"(note)", "(note)"},
      {"trailing ", "trailing "},
      {"Entrée", "Entrée."},  // a letter beyond ASCII sorts above "."
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TopLevelErrorText(c.Message), c.Shown) << c.Message;
}

TEST(ErrorTexts, RunTimeBoxAddsAPointWheneverTheMessageLacksOne) {
  // 0x4A2F0 has five hex digits, so the expected address is padded with 2 * sizeof(void*) - 5
  // zeros to the full pointer width. With 8-byte pointers that is 11 zeros, giving 16 digits. The
  // head line always ends in ".\n" before the message.
  const auto* address = reinterpret_cast<const void*>(std::uintptr_t{0x4A2F0});
  const std::string head = "Exception EFOpenError dans le module quorvane en " +
                           std::string(2 * sizeof(void*) - 5, '0') + "4A2F0.\n";
  EXPECT_EQ(RunTimeErrorText("EFOpenError", "quorvane", address, "Can't open audio device."),
            head + "Can't open audio device.");
  // Unlike the top-level rule, "!" and ")" get their point here, and so does nothing at all.
  EXPECT_EQ(RunTimeErrorText("EFOpenError", "quorvane", address, "Fin!"), head + "Fin!.");
  EXPECT_EQ(RunTimeErrorText("EFOpenError", "quorvane", address, "(note)"), head + "(note).");
  // An empty message still gets a point, so the second line is just ".".
  EXPECT_EQ(RunTimeErrorText("EFOpenError", "quorvane", address, ""), head + ".");
}

// The outer EInvalidOperation wraps the EZeroDivide, and the box shows the inner message with a
// point added. The EAbort after it presents nothing, so Shown holds one box.
TEST_F(ErrorDisplay, TopLevelShowsTheInnermostMessageAndDropsASilentAbort) {
  try {
    try {
      throw EZeroDivide(kZeroDivideMessage);
    } catch (...) {
      std::throw_with_nested(EInvalidOperation("outer"));
    }
  } catch (...) {
    HandleException(std::current_exception());
  }
  HandleException(std::make_exception_ptr(EAbort()));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Title, kApplicationTitle);
  EXPECT_EQ(Shown[0].Text, "Division par zéro en virgule flottante.");
}

// The module is the running test binary, and the address varies between runs, so only the start of
// the text is checked. The last 26 characters are the head's closing ".\n" plus the 24-character
// message. The return value 1 is the exit code the caller ends the program with.
TEST_F(ErrorDisplay, RunTimeBoxNamesTheClassAndModuleAndEndsTheProgramWithOne) {
  const int code = ShowRunTimeError(std::make_exception_ptr(EFOpenError("Can't open audio device.")));
  EXPECT_EQ(code, 1);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Title, "Erreur d'application");
  EXPECT_EQ(Shown[0].Text.rfind("Exception EFOpenError dans le module qv_app_tests en ", 0), 0u)
      << Shown[0].Text;
  EXPECT_EQ(Shown[0].Text.substr(Shown[0].Text.size() - 26), ".\nCan't open audio device.");
}

// Clicking the underlying QPushButton runs OnClick inside Qt's event handling. The EOverflow must
// be caught there and presented as one box with a point added, rather than escaping into the event
// loop.
TEST_F(ErrorDisplay, AHandlerThatThrowsReachesTheDisplayNotTheEventLoop) {
  qvtest::Form form;
  auto* button = form.Make<TButton>("Button1");
  button->SetBounds(449, 86, 32, 25);
  button->SetCaption("H1");
  button->OnClick = [](TComponent*) { throw EOverflow(kOverflowMessage); };
  qvtest::Screenshot(button->Widget(), "button");
  static_cast<QPushButton*>(button->Widget())->click();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Text, "Débordement de capacité en virgule flottante.");
}

// A worker thread posts two throwing closures, keyed by &key, to the GUI thread. The test waits
// until both have run. EAbort is dropped silently, so exactly one box appears.
TEST_F(ErrorDisplay, AClosureHandedToTheGuiThreadThatThrowsReachesTheDisplay) {
  int key = 0;
  std::thread worker([&] {
    TMainThreadExecutor::Instance().Execute(&key, [] { throw EInvalidOp(kInvalidOpMessage); });
    TMainThreadExecutor::Instance().Execute(&key, [] { throw EAbort(); });
  });
  worker.join();
  ASSERT_TRUE(qvtest::WaitFor([] { return TMainThreadExecutor::Instance().Pending() == 0; }));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Text, "Opération en virgule flottante incorrecte.");
}
