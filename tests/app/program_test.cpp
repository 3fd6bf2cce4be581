// The program block's reading of the platform Qt will start on, which decides
// whether the X display is checked before Qt starts.
#include "app/Program.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// The environment that chooses Qt's platform, set for one case and put back.
class ProgramPlatform : public ::testing::Test {
 protected:
  static constexpr std::array<const char*, 3> kVariables = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
                                                            "XDG_SESSION_TYPE"};

  void SetUp() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (qEnvironmentVariableIsSet(kVariables[i])) FSaved[i] = qgetenv(kVariables[i]);
      qunsetenv(kVariables[i]);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (FSaved[i])
        qputenv(kVariables[i], *FSaved[i]);
      else
        qunsetenv(kVariables[i]);
    }
  }

  static std::string Names(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "quorvane");
    return qv::QtPlatformNames(static_cast<int>(arguments.size()), arguments.data());
  }

 private:
  std::array<std::optional<QByteArray>, kVariables.size()> FSaved;
};

TEST_F(ProgramPlatform, ArgumentsNameThePlatformAsQtReadsThem) {
  const struct {
    std::vector<const char*> Arguments;
    const char* Names;
  } cases[] = {
      {{}, "xcb"},
      {{"-platform", "offscreen"}, "offscreen"},
      {{"--platform", "offscreen"}, "offscreen"},
      {{"-platform", "minimal", "--platform", "offscreen:fontengine=freetype"},
       "offscreen:fontengine=freetype"},
      // Neither "=" form nor a third dash is Qt's.
      {{"-platform=offscreen"}, "xcb"},
      {{"--platform=offscreen"}, "xcb"},
      {{"---platform", "offscreen"}, "xcb"},
      {{"-platform"}, "xcb"},
      {{"-platform", ""}, ""},
      {{"file", "-style", "-platform", "offscreen"}, "offscreen"},
      // A value is taken whatever it reads like.
      {{"-platform", "-platform", "offscreen"}, "-platform"},
      {{"-qwindowtitle", "-platform", "offscreen"}, "xcb"},
      {{"--platformtheme", "-platform", "offscreen"}, "xcb"},
      {{"-platformpluginpath", "--platform", "offscreen"}, "xcb"},
      // The X platform's own options take a value only while X is the platform.
      {{"-title", "-platform", "offscreen"}, "xcb"},
      {{"--geometry", "-platform", "offscreen"}, "xcb"},
      {{"-platform", "offscreen", "-icon", "-platform", "minimal"}, "minimal"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* argument : c.Arguments) shown += std::string(" [") + argument + "]";
    EXPECT_EQ(Names(c.Arguments), c.Names) << shown;
  }
}

TEST_F(ProgramPlatform, TheEnvironmentChoosesTheDefaultAndTheArgumentsComeLast) {
  EXPECT_EQ(Names({}), "xcb");
  qputenv("XDG_SESSION_TYPE", "x11");
  EXPECT_EQ(Names({}), "xcb");
  qputenv("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(Names({}), "wayland;xcb");
  EXPECT_EQ(Names({"-title", "-platform", "offscreen"}), "offscreen") << "no X option in a Wayland session";
  qunsetenv("XDG_SESSION_TYPE");
  qputenv("WAYLAND_DISPLAY", "");
  EXPECT_EQ(Names({}), "wayland;xcb") << "set, even empty";
  qputenv("QT_QPA_PLATFORM", "");
  EXPECT_EQ(Names({}), "wayland;xcb") << "an empty QT_QPA_PLATFORM counts as unset";
  qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
  EXPECT_EQ(Names({}), "xcb;offscreen");
  EXPECT_EQ(Names({"-title", "-platform", "offscreen"}), "xcb;offscreen");
  EXPECT_EQ(Names({"--platform", "minimal"}), "minimal");
}

}  // namespace
