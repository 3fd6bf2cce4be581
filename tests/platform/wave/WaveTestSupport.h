#pragma once
// Shared helpers of the sound device layer tests: a callback that records the
// messages it gets, and buffers with their headers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

inline constexpr std::uint32_t kDefaultFlags = 0x30002;
inline constexpr std::uint32_t kNumberedFlags = 0x30006;

}  // namespace qv::wavetest
