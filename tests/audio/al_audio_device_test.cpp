/*
 * Checks how TALAudioDevice turns a device name into a device index against a stubbed device list.
 * The tests cover name matching, the alternatives tried after a miss, warnings from failed
 * capability queries, listing the devices, naming new alternatives, copying with Assign, and the
 * select-dialog hook. Each test builds a fresh Selector, so its warnings and its stub's query
 * count start empty.
 */
#include <gtest/gtest.h>

#include "audio/ALAudioDevice.h"
#include "audio/SLTypes.h"
#include "device_stubs.h"

namespace qv {
namespace {

using testing::StubDevices;

// Devices, Owner and Warnings are declared before Device, so they are built first and Device's
// initializer receives live objects. The lambda records each warning as "text/code", for example
// "Can't get device capabilities./6".
struct Selector {
  explicit Selector(std::vector<std::string> names) : Devices(std::move(names)) {}
  StubDevices Devices;
  TLockComponent Owner;
  std::vector<std::string> Warnings;
  TALAudioDevice Device{&Owner, Devices, [this](const std::string& text, std::int32_t code) {
                          Warnings.push_back(text + "/" + std::to_string(code));
                        }};
};

// "default" in any letter case selects WAVE_MAPPER, and other names must match exactly. After a
// miss the alternatives are tried in order, and a "default" alternative (any case) ends the search
// with the mapper before a later real name is reached.
TEST(DeviceChoice, NamesAndAlternativesFollowTheRule) {
  struct Case {
    const char* Name;
    std::vector<std::string> Alternatives;
    std::int32_t Expected;
  };
  const std::vector<Case> cases = {
      {"default", {}, WAVE_MAPPER},
      {"DEFAULT", {}, WAVE_MAPPER},
      {"Default", {}, WAVE_MAPPER},
      {"Speakers B", {}, 1},
      {"speakers b", {}, WAVE_MAPPER},                           // case-sensitive: no match, the mapper
      {"Missing", {"X", "Default", "Speakers B"}, WAVE_MAPPER},  // the alternatives stop at "Default"
      {"Missing", {"X", "Speakers B"}, 1},
      {"Missing", {"X", "dEfAuLt"}, WAVE_MAPPER},
  };
  // A new Selector per case keeps alternatives added in one case out of the next.
  for (const Case& c : cases) {
    Selector s({"Speakers A", "Speakers B"});
    s.Device.SetDeviceName(c.Name);
    for (const std::string& name : c.Alternatives) s.Device.AlternativeDevices().Add().SetDeviceName(name);
    EXPECT_EQ(s.Device.GetDeviceID(), c.Expected) << c.Name;
    // No stub query fails here, so not even a name that matches nothing may warn.
    EXPECT_TRUE(s.Warnings.empty());
  }
}

// FailFrom = 0 would make every query fail. The mapper is still returned and Queries stays 0, so
// "Default" is resolved without enumerating the devices.
TEST(DeviceChoice, DefaultNameNeverQueriesTheDevices) {
  Selector s({"A"});
  s.Devices.FailFrom = 0;
  EXPECT_EQ(s.Device.GetDeviceID(), WAVE_MAPPER);
  EXPECT_EQ(s.Devices.Queries, 0);
}

// FailFrom = 1: the query for "A" succeeds and the one for "B" fails with code 6, so "C" is never
// reached. The lookup settles on index 0 and reports the failure once.
TEST(DeviceChoice, AFailedQueryDuringTheLookupSelectsTheFirstDeviceWithAWarning) {
  Selector s({"A", "B", "C"});
  s.Devices.FailFrom = 1;
  s.Devices.FailCode = 6;
  s.Device.SetDeviceName("C");
  EXPECT_EQ(s.Device.GetDeviceID(), 0);
  EXPECT_EQ(s.Warnings, std::vector<std::string>{"Can't get device capabilities./6"});
}

// With FailFrom = 2, "A" and "B" are listed, the query for "C" fails and "D" is not asked. "kept"
// stays in front, so the list is appended to, not replaced.
TEST(DeviceChoice, ListStopsAtTheFirstFailingQueryAndAppends) {
  Selector s({"A", "B", "C", "D"});
  s.Devices.FailFrom = 2;
  std::vector<std::string> values = {"kept"};
  s.Device.GetDeviceList(values);
  EXPECT_EQ(values, (std::vector<std::string>{"kept", "A", "B"}));
  EXPECT_EQ(s.Warnings.size(), 1u);
}

// Add names each new alternative after the device used least among the existing ones, with ties
// going to the earlier device. The empty name is never taken. Counts A0 B0 give A, then A1 B0 give
// B, then A1 B1 give A again.
TEST(DeviceChoice, NewAlternativesTakeTheLeastUsedDeviceName) {
  Selector s({"A", "", "B"});
  EXPECT_EQ(s.Device.AlternativeDevices().Add().GetDeviceName(), "A");  // tie: the first
  EXPECT_EQ(s.Device.AlternativeDevices().Add().GetDeviceName(), "B");  // empty names are skipped
  EXPECT_EQ(s.Device.AlternativeDevices().Add().GetDeviceName(), "A");
  EXPECT_EQ(s.Device.AlternativeDevices().CountDeviceName("A"), 2);

  Selector none({});
  EXPECT_EQ(none.Device.GetDefaultDeviceName(), "Default");
}

// Assign copies the name and the alternatives. The one alternative is "A" because Add picked the
// least used name. Items past the end throws ERangeError.
TEST(DeviceChoice, ItemsAreCheckedAndCopiedWithTheSelector) {
  Selector a({"A", "B"}), b({"A", "B"});
  a.Device.SetDeviceName("B");
  a.Device.AlternativeDevices().Add();
  b.Device.Assign(a.Device);
  EXPECT_EQ(b.Device.GetDeviceName(), "B");
  EXPECT_EQ(b.Device.AlternativeDevices().Names(), std::vector<std::string>{"A"});
  EXPECT_THROW(b.Device.AlternativeDevices().Items(1), ERangeError);
  b.Device.AlternativeDevices().Delete(0);
  EXPECT_EQ(b.Device.AlternativeDevices().Count(), 0);
}

// The hook is set through a free function, so it is cleared at once. The first check here relies
// on no hook being installed. The hook receives every device name and the current selection, and
// the value it writes back becomes the device name.
TEST(DeviceChoice, SelectDialogUsesTheInstalledHook) {
  Selector s({"A", "B"});
  EXPECT_FALSE(s.Device.ShowDeviceSelctDialog());
  std::vector<std::string> shown;
  std::string preselected;
  SetDeviceSelectDialog([&](const std::vector<std::string>& names, std::string& selection) {
    shown = names;
    preselected = selection;
    selection = "B";
    return true;
  });
  EXPECT_TRUE(s.Device.ShowDeviceSelctDialog());
  SetDeviceSelectDialog({});
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(preselected, "Default");
  EXPECT_EQ(s.Device.GetDeviceName(), "B");
}

}  // namespace
}  // namespace qv
