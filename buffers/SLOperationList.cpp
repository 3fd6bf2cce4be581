/*
 * Each public member does its queue work under FSection, and operations that leave the queue are
 * moved into a local deque or the caller's reference so that their destructors run only after the
 * lock is released.
 */
#include "buffers/SLOperationList.h"

#include <utility>

namespace qv {

int TSLOperationList::PushBack(OWOperation value) {
  std::lock_guard g(FSection);
  FList.push_front(std::move(value));
  return CountLocked();
}

int TSLOperationList::Push(OWOperation value, bool singleItem) {
  // Declared before the guard, so it is destroyed after the guard unlocks; with singleItem it
  // takes the whole old queue in one swap.
  std::deque<OWOperation> dropped;  // released after the lock, below
  std::lock_guard g(FSection);
  if (singleItem) dropped.swap(FList);
  FList.push_back(std::move(value));
  return CountLocked();
}

int TSLOperationList::PushLimit(OWOperation value, int count) {
  std::lock_guard g(FSection);
  if (CountLocked() < count) FList.push_back(std::move(value));
  return CountLocked();
}

bool TSLOperationList::Pop(OWOperation& operation) {
  // Resetting before locking releases the caller's previous operation outside the lock.
  operation.reset();
  std::lock_guard g(FSection);
  if (FList.empty()) return false;
  operation = std::move(FList.front());
  FList.pop_front();
  return true;
}

bool TSLOperationList::Peek(OWOperation& operation) {
  operation.reset();
  std::lock_guard g(FSection);
  if (FList.empty()) return false;
  operation = FList.front();
  return true;
}

int TSLOperationList::ItemsCount() {
  std::lock_guard g(FSection);
  return CountLocked();
}

void TSLOperationList::Clear() {
  std::deque<OWOperation> dropped;
  {
    std::lock_guard g(FSection);
    dropped.swap(FList);
  }
}

}  // namespace qv
