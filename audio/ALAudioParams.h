#pragma once
// The state a sound device component shares between its control calls and its
// message handling: the open flag, the pump flag, the records of the buffers
// queued with the device, and the lock over them.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/ALWaveBuffer.h"
#include "platform/Interfaces.h"

namespace qv {

using TALWaveBufferList = std::vector<std::unique_ptr<TALWaveBuffer>>;

class IALAudioParams : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{EDF390D0-01DA-47DE-BE7D-8ECEB497AE7D}");
  // Any thread. The flags are atomic, so they may be read without the lock;
  // decisions that must agree with the list take the lock first.
  virtual bool GetIsOpen() const = 0;
  virtual void SetIsOpen(bool value) = 0;
  virtual bool GetIsPump() const = 0;
  virtual void SetIsPump(bool value) = 0;
  // The records in queuing order; owned by the list. Only under Lock().
  virtual TALWaveBufferList& GetList() = 0;
  // Recursive on the holding thread.
  virtual std::unique_lock<std::recursive_mutex> Lock() = 0;

  // Under Lock(): the record with this serial, or null.
  TALWaveBuffer* Find(std::uint64_t serial);
  // Under Lock(): takes the record out of the list (null when absent).
  std::unique_ptr<TALWaveBuffer> Remove(std::uint64_t serial);
};

class TALAudioParams : public TInterfacedObject, public IALAudioParams {
 public:
  bool GetIsOpen() const override { return FIsOpen.load(std::memory_order_acquire); }
  void SetIsOpen(bool value) override { FIsOpen.store(value, std::memory_order_release); }
  bool GetIsPump() const override { return FIsPump.load(std::memory_order_acquire); }
  void SetIsPump(bool value) override { FIsPump.store(value, std::memory_order_release); }
  TALWaveBufferList& GetList() override { return FBufferList; }
  std::unique_lock<std::recursive_mutex> Lock() override { return std::unique_lock(FSection); }

 private:
  std::atomic<bool> FIsOpen{false};
  std::atomic<bool> FIsPump{false};
  TALWaveBufferList FBufferList;
  std::recursive_mutex FSection;
};

}  // namespace qv
