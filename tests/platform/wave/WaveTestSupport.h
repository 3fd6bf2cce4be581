#pragma once
// Shared helpers of the sound device layer tests: a callback that records the
// messages it gets, and buffers with their headers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"

namespace qv::wavetest {

struct TMessage {
  TWaveHandle Handle;
  std::uint32_t Msg;
  TWaveHeader* Header;
  std::uint32_t BytesRecorded;
  std::thread::id Thread;
  std::chrono::steady_clock::time_point Time;
};

class TRecorder {
 public:
  static void Callback(TWaveHandle h, std::uint32_t msg, void* instance, TWaveHeader* header) {
    auto* self = static_cast<TRecorder*>(instance);
    std::lock_guard g(self->FMutex);
    self->FMessages.push_back({h, msg, header, header ? header->BytesRecorded : 0, std::this_thread::get_id(),
                               std::chrono::steady_clock::now()});
    self->FCond.notify_all();
  }
  std::vector<TMessage> Messages() const {
    std::lock_guard g(FMutex);
    return FMessages;
  }
  std::vector<TWaveHeader*> Headers(std::uint32_t msg) const {
    std::vector<TWaveHeader*> r;
    for (const auto& m : Messages())
      if (m.Msg == msg) r.push_back(m.Header);
    return r;
  }
  // Waits (generously) until count messages of msg have come.
  bool WaitFor(std::uint32_t msg, std::size_t count,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(FMutex);
    return FCond.wait_for(lk, limit, [&] {
      std::size_t n = 0;
      for (const auto& m : FMessages) n += m.Msg == msg;
      return n >= count;
    });
  }
  void Clear() {
    std::lock_guard g(FMutex);
    FMessages.clear();
  }

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  std::vector<TMessage> FMessages;
};

// A buffer with its header.
struct TBuffer {
  explicit TBuffer(std::size_t bytes, std::uintptr_t user = 0) : Bytes(bytes) {
    Header.Data = Bytes.data();
    Header.BufferLength = static_cast<std::uint32_t>(bytes);
    Header.User = user;
  }
  TBuffer(const TBuffer&) = delete;
  std::vector<std::uint8_t> Bytes;
  TWaveHeader Header;
};

// Keeps `depth` buffers queued on an input and collects what they bring.
class TCapture {
 public:
  TCapture(TWaveHandle h, std::size_t bufferBytes, int depth) : FHandle(h) {
    for (int i = 0; i < depth; ++i) {
      FBuffers.push_back(std::make_unique<TBuffer>(bufferBytes));
      Add(FBuffers.back()->Header);
    }
  }
  // Takes the filled buffers in, queues them again; returns how many came.
  std::size_t Pump(TRecorder& rec) {
    std::size_t n = 0;
    const auto data = rec.Messages();
    for (; FCount < data.size(); ++FCount) {
      const auto& m = data[FCount];
      if (m.Msg != kWaveInDataMsg) continue;
      Bytes.insert(Bytes.end(), m.Header->Data, m.Header->Data + m.BytesRecorded);
      Times.push_back(std::make_pair(m.Time, m.BytesRecorded));
      if (!FStopping) Add(*m.Header);
      ++n;
    }
    return n;
  }
  void Stop() { FStopping = true; }
  // Keeps capturing until `played` output buffers are done and `tail` more;
  // then stops, resets the input and takes in what the reset hands back.
  void RecordWhilePlaying(TRecorder& inRec, TRecorder& outRec, std::size_t played,
                          std::chrono::milliseconds tail) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!outRec.WaitFor(kWaveOutDoneMsg, played, 20ms)) {
      Pump(inRec);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    for (const auto until = std::chrono::steady_clock::now() + tail; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
      Pump(inRec);
    Stop();
    ASSERT_EQ(WaveInReset(FHandle), wrOk);
    Pump(inRec);
  }
  std::vector<std::uint8_t> Bytes;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint32_t>> Times;

 private:
  void Add(TWaveHeader& h) {
    ASSERT_EQ(WaveInPrepareHeader(FHandle, &h), wrOk);
    ASSERT_EQ(WaveInAddBuffer(FHandle, &h), wrOk);
  }
  TWaveHandle FHandle;
  std::vector<std::unique_ptr<TBuffer>> FBuffers;
  std::size_t FCount = 0;
  bool FStopping = false;
};

inline constexpr std::uint32_t kDefaultFlags = 0x30002;
inline constexpr std::uint32_t kNumberedFlags = 0x30006;

}  // namespace qv::wavetest
