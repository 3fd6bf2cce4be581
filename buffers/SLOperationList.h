#pragma once
// A thread-safe queue of stream operations, kept between the thread that
// receives operations and the thread that processes them.
#include <deque>
#include <mutex>

#include "platform/pins/OWOperations.h"

namespace qv {

// Every operation takes the queue's own lock for its whole work and never
// waits for the queue to change: a consumer that must wait pairs the queue
// with an event of its own. Operations that leave the queue are released
// after the lock is let go, so their destructors may do anything. Empty
// (null) operations may be queued like any other. Any thread.
class ISLOperationList : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{8F72DB4A-F371-4468-B4A7-E19AC60202F0}");

  // Puts value in front of every queued operation, to be taken next.
  // Returns the count afterwards.
  virtual int PushBack(OWOperation value) = 0;
  // Appends value; with singleItem, first drops everything queued, under the
  // same hold, so the queue then holds exactly value. Returns the count afterwards.
  virtual int Push(OWOperation value, bool singleItem = false) = 0;
  // Appends value only while fewer than count are queued; otherwise drops it
  // silently. Returns the count afterwards (count both when value was the
  // count-th and when it was refused).
  virtual int PushLimit(OWOperation value, int count) = 0;
  // Removes the head and hands it over; false with a null operation when empty.
  virtual bool Pop(OWOperation& operation) = 0;
  // The head without removing it; false with a null operation when empty.
  virtual bool Peek(OWOperation& operation) = 0;
  virtual int ItemsCount() = 0;
  // Drops every queued operation.
  virtual void Clear() = 0;
};

class TSLOperationList : public TInterfacedObject, public ISLOperationList {
 public:
  TSLOperationList() = default;

  int PushBack(OWOperation value) override;
  int Push(OWOperation value, bool singleItem = false) override;
  int PushLimit(OWOperation value, int count) override;
  bool Pop(OWOperation& operation) override;
  bool Peek(OWOperation& operation) override;
  int ItemsCount() override;
  void Clear() override;

 private:
  int CountLocked() const { return static_cast<int>(FList.size()); }

  std::mutex FSection;
  std::deque<OWOperation> FList;  // head first; guarded by FSection
};

}  // namespace qv
