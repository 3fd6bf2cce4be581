#pragma once
// A scripted stand-in for the sound devices, for tests: while a TWaveFake is
// alive its devices are the only ones listed. Time is virtual: nothing plays
// or records until the test advances it or completes buffers. Every call on
// the layer is journalled, and failures can be injected.
//
// Only the test's own thread drives the fake (Advance, CompleteNext); both
// return once the messages they caused have been delivered, so they must not
// be called from a device callback. The other members may be called from any
// thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"

namespace qv {

enum class TWaveOp { GetDevCaps, Open, Close, Prepare, Unprepare, Queue, Start, Pause, Restart, Reset };

struct TWaveFakeCall {
  TWaveOp Op;
  TWaveDirection Direction;
  int DeviceId;            // as given to open (-1 for the default), or the index of a caps query
  std::uint32_t Flags;     // open flags; 0 for other calls
  TWaveFormatInfo Format;  // the format opened with (also for calls on the handle)
  TWaveHandle Handle;      // 0 for calls without one (and for a failed open)
  TWaveResult Result;
};

struct TWaveFakeConfig {
  std::vector<std::string> InputNames{"Fake Input"};
  std::vector<std::string> OutputNames{"Fake Output"};
};

// Fills count bytes of an input device's capture; offset counts the bytes that
// device produced since it was opened.
using TWaveFakeSource =
    std::function<void(int deviceIndex, std::uint8_t* bytes, std::size_t count, std::uint64_t offset)>;

class TWaveFake {
 public:
  struct TState;

  // Installs the fake; only one may be installed at a time (a second one
  // throws). The default device (-1) is device 0 of each direction.
  explicit TWaveFake(TWaveFakeConfig config = {});
  // Uninstalls it; devices still open keep working until they are closed,
  // but are not advanced any more.
  ~TWaveFake();
  TWaveFake(const TWaveFake&) = delete;
  TWaveFake& operator=(const TWaveFake&) = delete;

  std::vector<TWaveFakeCall> Journal() const;
  void ClearJournal();

  // The next `times` calls of op fail with code (for Open also no handle is
  // made; for Reset the reset is still done, so the caller's clean-up can be
  // tested, and the code is returned).
  void FailNext(TWaveOp op, TWaveResult code, int times = 1);
  // Every capabilities query of that index fails with code until cleared.
  void FailCaps(TWaveDirection direction, int index, TWaveResult code);
  void ClearFailures();

  // What the input devices capture; silence without a source.
  void SetInputSource(TWaveFakeSource source);

  // Virtual time passes for every open device: a running output plays from
  // its buffers (an underrun plays silence), a started input fills its buffers.
  void Advance(std::chrono::nanoseconds time);
  // Completes the next count queued buffers of the device in full (an input's
  // filled from the source) whatever its state; returns how many it completed.
  int CompleteNext(TWaveHandle handle, int count = 1);

  // The device goes away, as under a sound server that ends: the lost message
  // is delivered before this returns; from then on it moves nothing, and
  // start, restart and reset fail with wrNoDriver. False for no such device.
  bool Lose(TWaveHandle handle);

  // The bytes every output device played out of buffers, since the fake was
  // installed.
  std::vector<std::uint8_t> Played(int outputIndex) const;
  // The handles open on the fake now.
  std::vector<TWaveHandle> OpenHandles(TWaveDirection direction) const;

 private:
  std::shared_ptr<TState> FState;
};

}  // namespace qv
