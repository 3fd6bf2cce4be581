/*
 * Implements one open device: a header queue and state flags guarded by FMutex, and a message
 * thread that hands posted messages to the owner's callback. Public operations check state under
 * the lock and forward to the stream's *Locked members. The stream moves samples through
 * PlayLocked or RecordLocked, which finish headers through CompleteFrontLocked, and that posts a
 * data message. Posting bumps FPosted and the wake counter. The message thread collects, swaps out
 * pending messages, delivers them outside the lock, then raises FDelivered so WaitDelivered can
 * return. Attach and Run must come before any other call.
 */
#include "platform/wave/WaveDevice.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace qv {
namespace {

// The message thread sleeps on the wake counter itself. std::atomic's wait
// yields the processor a few times before it sleeps; woken by a pacing thread
// that still has work on the same processor, those yields become a string of
// forced context switches on every message.
long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
  // The futex call addresses the atomic as a plain 32-bit word, which is only valid when the two
  // have the same size.
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  // No timeout is passed. FUTEX_WAIT returns at once when the word no longer equals value, so a
  // wake between the load and the wait is not lost.
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

}  // namespace

TWaveDevice::TWaveDevice(TWaveHandle handle, TWaveDirection direction, int deviceId,
                         const TWaveFormatInfo& format, TWaveCallback callback, void* instance)
    : FHandle(handle),
      FDirection(direction),
      FDeviceId(deviceId),
      FFormat(format),
      FCallback(callback),
      FInstance(instance) {
  // The thread does not exist yet, so the open message waits in FMessages and is the first one
  // delivered once Run starts the loop.
  PostLocked(direction == TWaveDirection::Input ? kWaveInOpenMsg : kWaveOutOpenMsg, nullptr);
}

TWaveDevice::~TWaveDevice() {
  // Normally closed already; a device whose backend refused it never started
  // a thread.
  bool needClose;
  {
    std::lock_guard g(FMutex);
    needClose = !FClosed;
    FClosed = true;
    FStopping = true;
  }
  // FStream is null when Attach never ran. It is not closed twice when Close already did so.
  if (needClose && FStream) FStream->Close();
  if (FThread) {
    // The thread leaves its futex wait, delivers anything still pending and then sees FStopping.
    Wake();
    FThread->WaitFor();
  }
}

void TWaveDevice::Attach(std::unique_ptr<TWaveStream> stream) { FStream = std::move(stream); }

void TWaveDevice::Run() {
  const std::string name =
      std::string(FDirection == TWaveDirection::Input ? "WaveIn." : "WaveOut.") + std::to_string(FHandle);
  // For handle 5 on an output the thread is named "WaveOut.5".
  FThread = MakeIntf<TProcThread>(
      name, [this](TProcThread& self) { MessageLoop(self); }, TThreadPriority::Higher);
  FThread->Start();
}

// False before Run, since there is no thread yet.
bool TWaveDevice::OnMessageThread() const { return FThread && FThread->IsCurrentThread(); }

void TWaveDevice::Wake() {
  // The counter changes before the wake, so a waiter comparing it against its seen value always
  // notices a post.
  FWake.fetch_add(1, std::memory_order_release);
  Futex(FWake, FUTEX_WAKE_PRIVATE, 1);
}

void TWaveDevice::PostLocked(std::uint32_t msg, TWaveHeader* header) {
  FMessages.push_back({msg, header});
  ++FPosted;
  Wake();
}

// FDelivered rises only after a whole batch's callbacks return. Calling this on the message thread
// would block forever, because nothing would deliver.
void TWaveDevice::WaitDelivered(std::uint64_t count) {
  std::unique_lock lk(FMutex);
  FDeliveredCond.wait(lk, [&] { return FDelivered >= count; });
}

void TWaveDevice::MessageLoop(TProcThread&) {
  std::deque<TMessage> batch;
  for (;;) {
    // Read before taking the batch: any post after this point changes the counter, so the wait
    // below returns instead of sleeping through it.
    const std::uint32_t seen = FWake.load(std::memory_order_acquire);
    bool stop;
    {
      std::lock_guard g(FMutex);
      // Collecting here lets headers the backend finished be posted before this pass takes the
      // messages.
      if (FStream && !FClosed) FStream->CollectLocked();
      batch.swap(FMessages);
      stop = FStopping;
    }
    if (!batch.empty()) {
      // Delivered without the lock so the callback can call Queue or Prepare. Reset and Close
      // refuse on this thread.
      for (const TMessage& m : batch) Deliver(m);
      {
        std::lock_guard g(FMutex);
        FDelivered += batch.size();
      }
      FDeliveredCond.notify_all();
      batch.clear();
      // Loops back without sleeping to pick up messages posted during delivery.
      continue;
    }
    // Stops only on a pass with nothing to deliver, so the close message posted before FStopping
    // is always delivered.
    if (stop) break;
    while (FWake.load(std::memory_order_acquire) == seen) Futex(FWake, FUTEX_WAIT_PRIVATE, seen);
  }
}

void TWaveDevice::Deliver(const TMessage& m) {
  if (m.Header) {
    std::lock_guard g(FMutex);
    // Under the lock, because Prepare, Unprepare and Queue read Flags holding it.
    m.Header->Flags = (m.Header->Flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
  }
  if (!FCallback) return;
  try {
    FCallback(FHandle, m.Msg, FInstance, m.Header);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: wave callback: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvane: wave callback: unknown exception\n");
  }
}

// ---------------------------------------------------------------- headers

TWaveResult TWaveDevice::Prepare(TWaveHeader* h) {
  // A null Data is accepted only with a zero length.
  if (!h || (!h->Data && h->BufferLength > 0)) return wrInvalidParam;
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  if (h->Flags & kWaveHeaderInQueue) return wrStillPlaying;
  h->Flags |= kWaveHeaderPrepared;
  // Queue compares Reserved with this handle, so a header prepared on another device is refused as
  // unprepared.
  h->Reserved = FHandle;
  return wrOk;
}

TWaveResult TWaveDevice::Unprepare(TWaveHeader* h) {
  if (!h) return wrInvalidParam;
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  if (h->Flags & kWaveHeaderInQueue) return wrStillPlaying;
  h->Flags &= ~kWaveHeaderPrepared;
  h->Reserved = 0;
  return wrOk;
}

TWaveResult TWaveDevice::Queue(TWaveHeader* h) {
  if (!h) return wrInvalidParam;
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  if (!(h->Flags & kWaveHeaderPrepared) || h->Reserved != FHandle) return wrUnprepared;
  if (h->Flags & kWaveHeaderInQueue) return wrStillPlaying;
  FQueue.push_back(h);
  // A header that becomes the front starts at offset 0.
  if (FQueue.size() == 1) FFrontOffset = 0;
  // The backend sees the header already in the queue. On refusal it is removed and its flags stay
  // untouched.
  const TWaveResult r = FStream->QueuedLocked(h);
  if (r != wrOk) {
    FQueue.pop_back();
    return r;
  }
  h->Flags = (h->Flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  h->BytesRecorded = 0;
  return wrOk;
}

// Needs a non-empty queue. Done is set later, by Deliver.
void TWaveDevice::CompleteFrontLocked(std::uint32_t bytes) {
  TWaveHeader* h = FQueue.front();
  FQueue.pop_front();
  h->BytesRecorded = bytes;
  FFrontOffset = 0;
  PostLocked(DataMsg(), h);
}

void TWaveDevice::LostLocked() {
  if (FLost || FClosed) return;
  FLost = true;
  PostLocked(FDirection == TWaveDirection::Input ? kWaveInLostMsg : kWaveOutLostMsg, nullptr);
}

void TWaveDevice::CompleteEmptyHeadersLocked() {
  // A header shorter than one frame holds nothing. With BlockAlign 4 and BufferLength 3, it is
  // completed at once: 0 bytes for an input, 3 for an output.
  while (!FQueue.empty() && FQueue.front()->BufferLength < FFormat.BlockAlign)
    CompleteFrontLocked(FDirection == TWaveDirection::Input ? 0 : FQueue.front()->BufferLength);
}

std::size_t TWaveDevice::TransferLocked(std::uint8_t* samples, std::size_t frames) {
  const bool input = FDirection == TWaveDirection::Input;
  const std::size_t align = FFormat.BlockAlign;
  std::size_t done = 0;
  // Also completes them when frames is 0 or the loop ends with frames left over.
  CompleteEmptyHeadersLocked();
  while (done < frames && !FQueue.empty()) {
    TWaveHeader* h = FQueue.front();
    // BufferLength 10 with align 4 gives 8 usable bytes. The header completes at offset 8,
    // reporting 8 bytes for an input and 10 for an output.
    const std::size_t usable = h->BufferLength / align * align;
    const std::size_t n = std::min((usable - FFrontOffset) / align, frames - done);
    if (n > 0 && input)
      std::memcpy(h->Data + FFrontOffset, samples + done * align, n * align);
    else if (n > 0)
      std::memcpy(samples + done * align, h->Data + FFrontOffset, n * align);
    FFrontOffset += static_cast<std::uint32_t>(n * align);
    done += n;
    if (FFrontOffset >= usable) CompleteFrontLocked(input ? FFrontOffset : h->BufferLength);
    CompleteEmptyHeadersLocked();
  }
  return done;
}

std::size_t TWaveDevice::PlayLocked(std::uint8_t* out, std::size_t frames) {
  return TransferLocked(out, frames);
}

std::size_t TWaveDevice::RecordLocked(const std::uint8_t* in, std::size_t frames) {
  // The transfer only reads from the samples of an input.
  return TransferLocked(const_cast<std::uint8_t*>(in), frames);
}

// ---------------------------------------------------------------- state

TWaveResult TWaveDevice::Start() {
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  // A repeated Start does not reach the backend.
  if (FStarted) return wrOk;
  const TWaveResult r = FStream->StartLocked();
  if (r == wrOk) FStarted = true;
  return r;
}

TWaveResult TWaveDevice::Pause() {
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  if (FPaused) return wrOk;
  const TWaveResult r = FStream->PauseLocked();
  if (r == wrOk) FPaused = true;
  return r;
}

TWaveResult TWaveDevice::Restart() {
  std::lock_guard g(FMutex);
  if (FClosed) return wrInvalidHandle;
  if (!FPaused) return wrOk;
  const TWaveResult r = FStream->RestartLocked();
  if (r == wrOk) FPaused = false;
  return r;
}

TWaveResult TWaveDevice::Reset(TWaveResult injected) {
  // Reset waits for delivery, which cannot happen from the message thread itself.
  if (OnMessageThread()) return wrInvalidParam;
  std::uint64_t target;
  TWaveResult r;
  {
    std::lock_guard g(FMutex);
    if (FClosed) return wrInvalidHandle;
    r = FStream->ResetLocked();
    const bool input = FDirection == TWaveDirection::Input;
    bool front = true;
    while (!FQueue.empty()) {
      // Only the front header reports its partial byte count; the others report 0.
      const std::uint32_t bytes = front ? FFrontOffset : 0;
      front = false;
      CompleteFrontLocked(bytes);
    }
    FFrontOffset = 0;
    // An input must be started again after a reset; an output keeps its state.
    if (input) FStarted = false;
    target = FPosted;
  }
  WaitDelivered(target);
  // A backend failure is reported first; otherwise the injected code is returned.
  return r != wrOk ? r : injected;
}

TWaveResult TWaveDevice::Close() {
  if (OnMessageThread()) return wrInvalidParam;
  {
    std::lock_guard g(FMutex);
    if (FClosed) return wrInvalidHandle;
    // Headers must be reset out before closing.
    if (!FQueue.empty()) return wrStillPlaying;
    // Set before the stream closes, so other threads' calls already fail with wrInvalidHandle.
    FClosed = true;
  }
  // Without the lock, as the stream contract requires. The close message is posted only after the
  // backend can no longer complete headers.
  FStream->Close();
  {
    std::lock_guard g(FMutex);
    PostLocked(FDirection == TWaveDirection::Input ? kWaveInCloseMsg : kWaveOutCloseMsg, nullptr);
    FStopping = true;
  }
  Wake();
  // Returns once the close message has been delivered and the thread has ended.
  FThread->WaitFor();
  return wrOk;
}

}  // namespace qv
