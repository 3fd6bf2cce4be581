/*
 * Checks the text that a device error produces and how TSLDeviceEvents passes errors and warnings
 * on. DoError raises ESLException with that text unless an OnError handler sets handled. DoWarning
 * never raises and only hands the text and code to OnWarning.
 */
#include <gtest/gtest.h>

#include "audio/SLTypes.h"
#include "platform/Component.h"

namespace qv {
namespace {

// The code is printed in decimal, then in upper-case hex: 32 gives "20". −1 shows as 4294967295
// and FFFFFFFF, so both forms treat the code as unsigned 32-bit.
TEST(DeviceError, MessageShowsTheCodeInDecimalAndUpperCaseHex) {
  struct Case {
    std::int32_t Code;
    const char* Expected;
  };
  for (const Case& c :
       {Case{32, "Can't open audio device. - 32 - 20"}, Case{0, "Can't open audio device. - 0 - 0"},
        Case{255, "Can't open audio device. - 255 - FF"},
        Case{-1, "Can't open audio device. - 4294967295 - FFFFFFFF"}}) {
    EXPECT_EQ(FormatDeviceError(kCantOpenAudioDevice, c.Code), c.Expected) << c.Code;
  }
}

TEST(DeviceError, RaisesUnlessAHandlerSetsHandled) {
  TComponent sender;
  TSLDeviceEvents events(&sender);
  try {
    events.DoError(kCantOpenAudioDevice, 32);
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
  }

  int calls = 0;
  // This handler runs but leaves handled false, so DoError still raises. calls ends at 2 because
  // the handler is run for each of the two DoError calls that have one set.
  events.SetOnError([&](TComponent* s, const std::string& text, std::int32_t code, bool& handled) {
    ++calls;
    EXPECT_EQ(s, &sender);
    EXPECT_EQ(text, kCantOpenAudioDevice);
    EXPECT_EQ(code, 32);
  });
  EXPECT_THROW(events.DoError(kCantOpenAudioDevice, 32), ESLException)
      << "a handler that leaves Handled False";

  events.SetOnError([&](TComponent*, const std::string&, std::int32_t, bool& handled) {
    ++calls;
    handled = true;
  });
  EXPECT_NO_THROW(events.DoError(kCantOpenAudioDevice, 32));
  EXPECT_EQ(calls, 2);
}

TEST(DeviceError, WarningsNeverRaise) {
  TComponent sender;
  TSLDeviceEvents events(&sender);
  EXPECT_NO_THROW(events.DoWarning(kCantGetDeviceCapabilities, 2));
  std::string seen;
  events.SetOnWarning([&](TComponent*, const std::string& text, std::int32_t code) {
    seen = text + "/" + std::to_string(code);
  });
  events.DoWarning(kCantGetDeviceCapabilities, 2);
  EXPECT_EQ(seen, "Can't get device capabilities./2");
}

}  // namespace
}  // namespace qv
