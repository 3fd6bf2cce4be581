/*
 * Implements the wave API over interchangeable backends. A process-wide table under gMutex maps
 * never-reused handles to shared TWaveDevice objects. Device ids are resolved afresh on each call
 * against a listing of the installed fake or else the sound-card and loopback backends. Open
 * resolves and validates, takes a handle, builds the device, opens, attaches and begins a backend
 * stream, publishes the handle, then runs the device. Every per-handle call goes through OnDevice,
 * which finds the device, applies the fake's injected result and journals the outcome. At module
 * end, devices still open are reset and closed.
 */
#include "platform/wave/WaveAudio.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Modules.h"
#include "platform/wave/WaveBackend.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveFakeState.h"

namespace qv {

// Keeps at most 31 UTF-8 code points, judging each sequence's length from its lead byte. A stray
// continuation or invalid byte counts as one character. For 40 ASCII bytes it keeps 31; for a name
// made of two-byte characters it keeps 62 bytes.
std::string CutDeviceName(const std::string& name) {
  std::size_t chars = 0, i = 0;
  while (i < name.size() && chars < 31) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off at the end of the string is clipped so i never passes size().
    if (i + len > name.size()) len = name.size() - i;
    i += len;
    ++chars;
  }
  return name.substr(0, i);
}

namespace {

std::mutex gMutex;  // the handle table and the installed fake
std::unordered_map<TWaveHandle, std::shared_ptr<TWaveDevice>> gDevices;
// It only grows and is never reset, so a handle is never handed out twice.
TWaveHandle gLastHandle = 0;
std::shared_ptr<TWaveFake::TState> gFake;

// The shared pointer is copied under the lock, so the caller keeps the fake alive even if it is
// uninstalled meanwhile.
std::shared_ptr<TWaveFake::TState> Fake() {
  std::lock_guard g(gMutex);
  return gFake;
}

// The devices of one direction as listed now: up to two backends in order.
struct TDeviceList {
  std::shared_ptr<TWaveFake::TState> Fake;
  // A null part (hidden, or the loopback while a fake is installed) keeps a count of 0.
  TWaveBackend* Parts[2]{};
  int Counts[2]{};

  int Total() const { return Counts[0] + Counts[1]; }
};

// QV_HIDE_DEVICES: "cards", "loopback" or "all".
bool Hidden(const char* what) {
  // Read on every listing, so a change takes effect at the next call. Matching is exact and
  // case-sensitive.
  const char* hide = std::getenv("QV_HIDE_DEVICES");
  return hide && (std::strcmp(hide, "all") == 0 || std::strcmp(hide, what) == 0);
}

TDeviceList ListDevices(TWaveDirection direction) {
  TDeviceList list;
  list.Fake = Fake();
  if (list.Fake) {
    list.Parts[0] = list.Fake.get();
  } else {
    // Hidden sound cards are never probed.
    if (!Hidden("cards")) list.Parts[0] = SoundCardBackend();
    if (!Hidden("loopback")) list.Parts[1] = LoopbackBackend();
  }
  // Counts are asked anew on each listing, so an id means a position in the current listing only.
  for (int i = 0; i < 2; ++i)
    if (list.Parts[i]) list.Counts[i] = list.Parts[i]->Count(direction);
  return list;
}

// Maps a device id (-1: the default) to a backend and its own index.
TWaveResult Resolve(const TDeviceList& list, TWaveDirection direction, int deviceId, TWaveBackend*& backend,
                    int& index) {
  if (deviceId == kWaveMapper) {
    for (int i = 0; i < 2; ++i) {
      if (!list.Parts[i]) continue;
      // A part that lists nothing but reports Gone stops the search with wrNoDriver instead of
      // falling through to the loopback.
      if (list.Counts[i] == 0) {
        if (list.Parts[i]->Gone(direction)) return wrNoDriver;
        continue;
      }
      const int def = list.Parts[i]->DefaultIndex(direction);
      // A default index outside the part's count also falls through to the next part.
      if (def >= 0 && def < list.Counts[i]) {
        backend = list.Parts[i];
        index = def;
        return wrOk;
      }
    }
    return wrBadDeviceId;
  }
  // With counts {3, 1}: id 2 maps to part 0, index 2; id 3 maps to part 1, index 0; id 4 is
  // wrBadDeviceId.
  if (deviceId < 0 || deviceId >= list.Total()) return wrBadDeviceId;
  const int part = deviceId < list.Counts[0] ? 0 : 1;
  backend = list.Parts[part];
  index = part == 0 ? deviceId : deviceId - list.Counts[0];
  return wrOk;
}

void Note(const std::shared_ptr<TWaveFake::TState>& fake, TWaveOp op, TWaveDirection direction, int deviceId,
          std::uint32_t flags, const TWaveFormatInfo& format, TWaveHandle handle, TWaveResult result) {
  if (fake) fake->Record({op, direction, deviceId, flags, format, handle, result});
}

std::shared_ptr<TWaveDevice> Find(TWaveHandle handle, TWaveDirection direction) {
  std::lock_guard g(gMutex);
  const auto it = gDevices.find(handle);
  // A handle of the other direction is treated as unknown, so WaveOutClose on an input handle
  // answers wrInvalidHandle.
  if (it == gDevices.end() || it->second->Direction() != direction) return nullptr;
  return it->second;
}

std::uint32_t NumDevs(TWaveDirection direction) {
  return static_cast<std::uint32_t>(ListDevices(direction).Total());
}

TWaveResult DevCaps(TWaveDirection direction, int deviceId, TWaveCaps* caps) {
  const TDeviceList list = ListDevices(direction);
  // An injected failure replaces the whole call but is still journalled below.
  TWaveResult r = list.Fake ? list.Fake->Injected(TWaveOp::GetDevCaps) : wrOk;
  TWaveBackend* backend = nullptr;
  int index = 0;
  // The empty branches stop the chain at the first failing step, keeping its result in r.
  if (r != wrOk) {
  } else if (!caps) {
    r = wrInvalidParam;
  } else if ((r = Resolve(list, direction, deviceId, backend, index)) == wrOk) {
    TWaveCaps c;
    r = backend->Caps(direction, index, c);
    if (r == wrOk) *caps = std::move(c);
  }
  Note(list.Fake, TWaveOp::GetDevCaps, direction, deviceId, 0, {}, 0, r);
  return r;
}

TWaveResult Open(TWaveDirection direction, TWaveHandle* handle, int deviceId, const void* format,
                 TWaveCallback callback, void* instance, std::uint32_t flags) {
  // Zeroed first, so *handle is 0 on every failing path.
  if (handle) *handle = 0;
  const TDeviceList list = ListDevices(direction);
  const TWaveFormatInfo info = ReadWaveFormat(format);
  TWaveHandle h = 0;
  TWaveResult r = list.Fake ? list.Fake->Injected(TWaveOp::Open) : wrOk;
  TWaveBackend* backend = nullptr;
  int index = 0;
  if (r != wrOk) {
  } else if (!handle || !format || (flags & ~(kWaveCallbackFunction | kWaveAllowSync | kWaveMapped)) != 0) {
    r = wrInvalidParam;
  } else if ((r = Resolve(list, direction, deviceId, backend, index)) != wrOk) {
  } else if ((r = CheckWaveFormat(info)) == wrOk) {
    {
      std::lock_guard g(gMutex);
      // The handle is taken before the device exists, so a failed open uses up a number for good.
      h = ++gLastHandle;
    }
    // Both bits of kWaveCallbackFunction (0x30000) must be set; otherwise the device gets no
    // callback.
    const TWaveCallback cb = (flags & kWaveCallbackFunction) == kWaveCallbackFunction ? callback : nullptr;
    std::shared_ptr<TWaveDevice> device;
    try {
      device = std::make_shared<TWaveDevice>(h, direction, deviceId, info, cb, instance);
      std::unique_ptr<TWaveStream> stream;
      r = backend->Open(direction, index, info, *device, stream);
      if (r == wrOk) {
        // The reference is taken before ownership moves into the device, so Begin can still be
        // called on the stream.
        TWaveStream& s = *stream;
        device->Attach(std::move(stream));
        r = s.Begin();
      }
      if (r == wrOk) {
        // Listed before its message thread runs: the open message may reach
        // the callback before this call returns, and the callback may use
        // the handle at once.
        {
          std::lock_guard g(gMutex);
          gDevices.emplace(h, device);
        }
        device->Run();
      }
    } catch (const std::exception&) {
      // Out of memory or of threads: the device is not opened.
      std::lock_guard g(gMutex);
      // Undoes the emplace if Run throws; erasing an absent h does nothing.
      gDevices.erase(h);
      r = wrNoMemory;
    }
    if (r != wrOk) h = 0;
    device.reset();  // a refused device closes its stream here
    if (r == wrOk) *handle = h;
  }
  Note(list.Fake, TWaveOp::Open, direction, deviceId, flags, info, h, r);
  return r;
}

// Runs op on the open device behind handle: journalled, with the fake's
// injected failure (which, except for a reset, replaces the call).
template <class F>
TWaveResult OnDevice(TWaveHandle handle, TWaveDirection direction, TWaveOp op, F&& call) {
  // The fake is taken before the lookup, so even an unknown handle is journalled if a fake is
  // installed.
  const auto fake = Fake();
  const auto device = Find(handle, direction);
  if (!device) {
    // The device id is unknown here, so -1 is journalled.
    Note(fake, op, direction, -1, 0, {}, handle, wrInvalidHandle);
    return wrInvalidHandle;
  }
  const TWaveResult injected = fake ? fake->Injected(op) : wrOk;
  TWaveResult r;
  if (op == TWaveOp::Reset)
    r = device->Reset(injected);
  else if (injected != wrOk)
    r = injected;
  else
    r = call(*device);
  Note(fake, op, direction, device->DeviceId(), 0, device->Format(), handle, r);
  return r;
}

TWaveResult CloseDevice(TWaveHandle handle, TWaveDirection direction) {
  return OnDevice(handle, direction, TWaveOp::Close, [&](TWaveDevice& d) {
    // Only a successful close drops the table entry. A refused close, for example wrStillPlaying,
    // leaves the handle usable.
    const TWaveResult r = d.Close();
    if (r == wrOk) {
      // Declared before the guard, so it is destroyed after the guard: the device's last reference
      // is released with gMutex already unlocked.
      std::shared_ptr<TWaveDevice> last;
      std::lock_guard g(gMutex);
      const auto it = gDevices.find(handle);
      if (it != gDevices.end()) {
        last = std::move(it->second);
        gDevices.erase(it);
      }
    }
    return r;
  });
}

constexpr auto In = TWaveDirection::Input;
constexpr auto Out = TWaveDirection::Output;

// At exit, devices a component left open are reset and closed before the
// sound cards are terminated.
void CloseLeftDevices() {
  // Swapping empties the table under the lock, so concurrent calls then see every handle as
  // invalid while the devices are ended outside the lock.
  std::unordered_map<TWaveHandle, std::shared_ptr<TWaveDevice>> left;
  {
    std::lock_guard g(gMutex);
    left.swap(gDevices);
  }
  for (auto& [handle, device] : left) {
    // The reset comes first because close refuses while headers are still queued.
    device->Reset();
    device->Close();
  }
}

}  // namespace

QV_MODULE(51, "sound devices", nullptr, CloseLeftDevices);

bool InstallWaveFake(std::shared_ptr<TWaveFake::TState> state) {
  std::lock_guard g(gMutex);
  // A second fake is refused while one is installed; passing null always uninstalls.
  if (state && gFake) return false;
  gFake = std::move(state);
  return true;
}

// ---------------------------------------------------------------- output

std::uint32_t WaveOutGetNumDevs() { return NumDevs(Out); }
// Each public entry point only fixes the direction. Pause and Restart exist for output only, and
// Start for input only.
TWaveResult WaveOutGetDevCaps(int deviceId, TWaveCaps* caps) { return DevCaps(Out, deviceId, caps); }
TWaveResult WaveOutOpen(TWaveHandle* handle, int deviceId, const void* format, TWaveCallback callback,
                        void* instance, std::uint32_t flags) {
  return Open(Out, handle, deviceId, format, callback, instance, flags);
}
TWaveResult WaveOutClose(TWaveHandle handle) { return CloseDevice(handle, Out); }
TWaveResult WaveOutPrepareHeader(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, Out, TWaveOp::Prepare, [&](TWaveDevice& d) { return d.Prepare(header); });
}
TWaveResult WaveOutUnprepareHeader(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, Out, TWaveOp::Unprepare, [&](TWaveDevice& d) { return d.Unprepare(header); });
}
TWaveResult WaveOutWrite(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, Out, TWaveOp::Queue, [&](TWaveDevice& d) { return d.Queue(header); });
}
TWaveResult WaveOutPause(TWaveHandle handle) {
  return OnDevice(handle, Out, TWaveOp::Pause, [](TWaveDevice& d) { return d.Pause(); });
}
TWaveResult WaveOutRestart(TWaveHandle handle) {
  return OnDevice(handle, Out, TWaveOp::Restart, [](TWaveDevice& d) { return d.Restart(); });
}
TWaveResult WaveOutReset(TWaveHandle handle) {
  return OnDevice(handle, Out, TWaveOp::Reset, [](TWaveDevice& d) { return d.Reset(); });
}

// ---------------------------------------------------------------- input

std::uint32_t WaveInGetNumDevs() { return NumDevs(In); }
TWaveResult WaveInGetDevCaps(int deviceId, TWaveCaps* caps) { return DevCaps(In, deviceId, caps); }
TWaveResult WaveInOpen(TWaveHandle* handle, int deviceId, const void* format, TWaveCallback callback,
                       void* instance, std::uint32_t flags) {
  return Open(In, handle, deviceId, format, callback, instance, flags);
}
TWaveResult WaveInClose(TWaveHandle handle) { return CloseDevice(handle, In); }
TWaveResult WaveInPrepareHeader(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, In, TWaveOp::Prepare, [&](TWaveDevice& d) { return d.Prepare(header); });
}
TWaveResult WaveInUnprepareHeader(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, In, TWaveOp::Unprepare, [&](TWaveDevice& d) { return d.Unprepare(header); });
}
TWaveResult WaveInAddBuffer(TWaveHandle handle, TWaveHeader* header) {
  return OnDevice(handle, In, TWaveOp::Queue, [&](TWaveDevice& d) { return d.Queue(header); });
}
TWaveResult WaveInStart(TWaveHandle handle) {
  return OnDevice(handle, In, TWaveOp::Start, [](TWaveDevice& d) { return d.Start(); });
}
TWaveResult WaveInReset(TWaveHandle handle) {
  return OnDevice(handle, In, TWaveOp::Reset, [](TWaveDevice& d) { return d.Reset(); });
}

void WaveEndWithin(std::chrono::milliseconds within) { EndSoundCardsWithin(within); }

TWaveResult WaveRescanSoundCards() {
  // Neither the fake's devices nor hidden sound cards are looked for.
  if (Fake() || Hidden("cards")) return wrOk;
  // Only reached when real sound cards are in use and visible.
  return RescanSoundCardBackend();
}

}  // namespace qv
