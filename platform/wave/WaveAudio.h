#pragma once
// The sound device layer: waveform-audio style capture and playback devices.
//
// Devices, per direction, are listed in this order: the sound-card devices
// (PortAudio), then the loopback device named "Loopback". Device id -1 is the
// default device: the sound card's default one, or the loopback when no sound
// card is listed; but once the listed sound cards went away with their sound
// server, nothing stands in for them: the default device (and so a name that
// matches no device) fails with wrNoDriver until a sound card is listed
// again. The environment variable QV_HIDE_DEVICES hides devices:
// "cards" hides the sound cards, "loopback" the loopback, "all" both. While a
// TWaveFake is installed (WaveFake.h), its devices replace all others.
//
// Threading contract
// - Every function may be called from any thread and never crashes on a zero,
//   closed or unknown handle: it returns wrInvalidHandle. Handles are never
//   reused within a process.
// - Messages (open, close, finished buffers) go to the callback on a thread of
//   the layer, one per open device, never on a real-time audio thread: one at a
//   time and in completion order for one device.
// - No call waits for a sound server that does not answer for more than about
//   2 s: it then counts the device as lost (see kWaveOutLostMsg).
// - The loopback's ends are paced by one thread of the layer, on a 20 ms grid
//   of steady-clock deadlines. Where the process may (as root), it runs in
//   real time (SCHED_FIFO, priority 10), so the message threads it wakes do
//   not preempt it in the middle of a pass. It is bounded: it sleeps between
//   passes (a pass that ends past its deadline is followed by the next tick
//   of the grid, which brings the frames due meanwhile), and once it has
//   taken more than a tenth of a core over a second it goes on at ordinary
//   priority until both ends are closed.
// - WaveInReset/WaveOutReset and WaveInClose/WaveOutClose are synchronous: when
//   they return, every message they caused has been delivered. After close
//   returns, no callback comes again for that handle, so the callback's
//   instance only has to stay alive until close returns.
// - A callback may prepare, unprepare, write, add, pause, restart or start on
//   its own device, but must not reset or close it (that would wait for
//   itself): those return wrInvalidParam when called from the device's own
//   message thread.
// - A header belongs to the layer from WaveOutWrite/WaveInAddBuffer until its
//   done/data message has been delivered (or a reset or close has returned):
//   the caller must not touch or free it meanwhile.
#include <chrono>
#include <cstdint>
#include <string>

namespace qv {

// Result codes (the values of the waveform-audio services).
using TWaveResult = std::uint32_t;
inline constexpr TWaveResult wrOk = 0;
inline constexpr TWaveResult wrBadDeviceId = 2;
inline constexpr TWaveResult wrAllocated = 4;
inline constexpr TWaveResult wrInvalidHandle = 5;
inline constexpr TWaveResult wrNoDriver = 6;
inline constexpr TWaveResult wrNoMemory = 7;
inline constexpr TWaveResult wrInvalidParam = 11;
inline constexpr TWaveResult wrBadFormat = 32;
inline constexpr TWaveResult wrStillPlaying = 33;
inline constexpr TWaveResult wrUnprepared = 34;

// Message numbers passed to the callback.
inline constexpr std::uint32_t kWaveOutOpenMsg = 955;   // output opened
inline constexpr std::uint32_t kWaveOutCloseMsg = 956;  // output closed
inline constexpr std::uint32_t kWaveOutDoneMsg = 957;   // a written buffer was played (or reset)
inline constexpr std::uint32_t kWaveInOpenMsg = 958;    // input opened
inline constexpr std::uint32_t kWaveInCloseMsg = 959;   // input closed
inline constexpr std::uint32_t kWaveInDataMsg = 960;    // an added buffer was filled (or reset)
// The device went away (its sound server ended or hangs, its card was
// removed); sent once, with no header. The device stays open: what it holds
// comes back at reset (which then fails with wrNoDriver), and it must still
// be closed. Starting or restarting it fails with wrNoDriver.
inline constexpr std::uint32_t kWaveOutLostMsg = 0x7F01;
inline constexpr std::uint32_t kWaveInLostMsg = 0x7F02;

// Open flags. The callers pass kWaveCallbackFunction | kWaveAllowSync (0x30002)
// for the default device and, in addition, kWaveMapped (0x30006) for a
// numbered one. Both are accepted and change nothing here; any other bit is
// refused with wrInvalidParam. Without kWaveCallbackFunction no message is sent.
inline constexpr std::uint32_t kWaveCallbackFunction = 0x00030000;
inline constexpr std::uint32_t kWaveAllowSync = 0x0002;
inline constexpr std::uint32_t kWaveMapped = 0x0004;

// The default device id.
inline constexpr int kWaveMapper = -1;

// Header flags.
inline constexpr std::uint32_t kWaveHeaderDone = 0x01;      // returned by the device
inline constexpr std::uint32_t kWaveHeaderPrepared = 0x02;  // prepared on a device
inline constexpr std::uint32_t kWaveHeaderInQueue = 0x10;   // queued with the device

// One buffer handed to a device. The caller owns it and its data.
struct TWaveHeader {
  std::uint8_t* Data = nullptr;     // the samples, interleaved frames of the device's format
  std::uint32_t BufferLength = 0;   // bytes at Data
  std::uint32_t BytesRecorded = 0;  // input: bytes filled; output: bytes played
  std::uintptr_t User = 0;          // the caller's value, never touched by the layer
  std::uint32_t Flags = 0;          // kWaveHeader* bits, kept by the layer
  std::intptr_t Reserved = 0;       // the layer's: the handle the header is prepared on
};

using TWaveHandle = std::intptr_t;  // 0 is no device

// Callback: handle, message number, the instance given at open, and for done
// and data messages the header (nullptr for open and close).
using TWaveCallback = void (*)(TWaveHandle handle, std::uint32_t msg, void* instance, TWaveHeader* header);

struct TWaveCaps {
  std::string ProductName;  // at most 31 characters
  int Channels = 0;         // the most channels the device offers
};

// The format record is the 40-byte little-endian extensible wave format: tag
// 0xFFFE, channels, rate, bytes per second, block align, container bits, extra
// size 22, valid bits, channel mask, sub-format (PCM). Accepted: 8, 16, packed
// 24 or 32-bit containers with valid bits at most the container, 1-32
// channels, any rate above 0, block align and bytes per second consistent with
// them. Anything else is wrBadFormat. A sound card that runs at another rate
// is converted to and from the format's rate when both lie between 8000 and
// 384000 Hz; otherwise its open fails with wrBadFormat.

// ---- output
std::uint32_t WaveOutGetNumDevs();
// id -1 describes the default device.
TWaveResult WaveOutGetDevCaps(int deviceId, TWaveCaps* caps);
// *handle is 0 unless the result is wrOk. The device starts playing (not paused).
TWaveResult WaveOutOpen(TWaveHandle* handle, int deviceId, const void* format, TWaveCallback callback,
                        void* instance, std::uint32_t flags);
// wrStillPlaying while a header is queued: reset first.
TWaveResult WaveOutClose(TWaveHandle handle);
TWaveResult WaveOutPrepareHeader(TWaveHandle handle, TWaveHeader* header);
// wrStillPlaying while the header is queued.
TWaveResult WaveOutUnprepareHeader(TWaveHandle handle, TWaveHeader* header);
// wrUnprepared for a header not prepared on this handle.
TWaveResult WaveOutWrite(TWaveHandle handle, TWaveHeader* header);
TWaveResult WaveOutPause(TWaveHandle handle);
TWaveResult WaveOutRestart(TWaveHandle handle);
// Returns every queued header (done message each, in queue order, BytesRecorded
// = bytes played) and rewinds; a paused device stays paused.
TWaveResult WaveOutReset(TWaveHandle handle);

// ---- input
std::uint32_t WaveInGetNumDevs();
TWaveResult WaveInGetDevCaps(int deviceId, TWaveCaps* caps);
// The device is opened stopped.
TWaveResult WaveInOpen(TWaveHandle* handle, int deviceId, const void* format, TWaveCallback callback,
                       void* instance, std::uint32_t flags);
TWaveResult WaveInClose(TWaveHandle handle);
TWaveResult WaveInPrepareHeader(TWaveHandle handle, TWaveHeader* header);
TWaveResult WaveInUnprepareHeader(TWaveHandle handle, TWaveHeader* header);
TWaveResult WaveInAddBuffer(TWaveHandle handle, TWaveHeader* header);
// Accepted with no buffer queued: what is captured is lost until one is.
TWaveResult WaveInStart(TWaveHandle handle);
// Stops capturing and returns every queued header (data message each, in
// queue order, with the bytes recorded so far).
TWaveResult WaveInReset(TWaveHandle handle);

// Lists the sound cards afresh (PortAudio is terminated and initialised again),
// for example after a sound server was started or restarted. Refused with
// wrAllocated while a sound-card device is open, also one whose server went
// away: the list then stays as it was, and opening a card of a server that
// went away fails with wrNoDriver. Any thread; a sound server that does not
// answer is waited for at most 2 s (wrNoDriver).
TWaveResult WaveRescanSoundCards();

// The program is ending (its window closed): from now on the calls that wait
// for a sound server wait, all of them together, at most until `within` from
// now. Past that they answer at once as if the server did not answer
// (wrNoDriver), and a stream that still has to be closed is closed off the
// caller's thread, or not at all. Any thread.
void WaveEndWithin(std::chrono::milliseconds within);

}  // namespace qv
