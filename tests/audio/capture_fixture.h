#pragma once
// A sound input on the fake devices, 48000 Hz stereo 16 bits with 1024-frame
// buffers, feeding a probe.
#include <gtest/gtest.h>

#include "audio/ALAudioIn.h"
#include "audio_probe.h"
#include "wait_until.h"

namespace qv::testing {

class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture() {
    in->AudioFormat().SetSampleRate(48000);
    in->AudioFormat().SetBufferSize(1024);
    in->OutputPin().Connect(probe->In);
  }
  // The open input handle, or 0.
  TWaveHandle Handle() {
    const auto handles = fake.OpenHandles(TWaveDirection::Input);
    return handles.empty() ? 0 : handles.front();
  }
  std::vector<TWaveFakeCall> Calls(TWaveOp op) { return CallsOf(fake.Journal(), op); }
  // Completes count buffers and waits until the message thread has handled them.
  void Complete(int count) {
    const int before = probe->Buffers();
    ASSERT_EQ(fake.CompleteNext(Handle(), count), count);
    ASSERT_TRUE(WaitUntil([&] { return probe->Buffers() >= before + count; }));
  }

  TWaveFake fake{TWaveFakeConfig{{"Fake Input", "Second Input"}, {"Fake Output"}}};
  ComponentPtr<TALAudioIn> in = CreateComponent<TALAudioIn>();
  ComponentPtr<AudioProbe> probe = CreateComponent<AudioProbe>(&fake);
};

}  // namespace qv::testing
