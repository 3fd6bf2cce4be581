#include "app/QtMainThreadPoster.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/ErrorDisplay.h"

namespace qv {

namespace {

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int CheckedFd(int fd, const char* what) {
  if (fd < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  return fd;
}

// Empties an event counter or an expired timer, so its notifier rests.
void Consume(int fd) {
  std::uint64_t count;
  [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
}

}  // namespace

TQtMainThreadPoster::TQtMainThreadPoster() {
  FWakeFd = CheckedFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
  FTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (FTimerFd < 0) {
    const int error = errno;
    ::close(FWakeFd);
    errno = error;
    CheckedFd(FTimerFd, "timerfd_create");
  }
  for (auto [fd, notifier] : {std::pair{FWakeFd, &FWakeNotifier}, std::pair{FTimerFd, &FTimerNotifier}}) {
    *notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier->get(), &QSocketNotifier::activated, [this] { RunPosted(); });
  }
  TMainThreadExecutor::Instance().SetPoster(this);
}

TQtMainThreadPoster::~TQtMainThreadPoster() {
  TMainThreadExecutor::Instance().SetPoster(nullptr);
  FWakeNotifier.reset();
  FTimerNotifier.reset();
  ::close(FTimerFd);
  ::close(FWakeFd);
}

void TQtMainThreadPoster::SetSpacing(std::chrono::milliseconds value) {
  // Clamped while still in milliseconds: nanoseconds hold a few hundred years
  // at most, and the grid arithmetic in Post adds the spacing to the clock.
  constexpr auto kLongest =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max() / 4);
  value = std::clamp(value, std::chrono::milliseconds::zero(), kLongest);
  std::lock_guard g(FMutex);
  FSpacing = value;
}

std::chrono::milliseconds TQtMainThreadPoster::Spacing() const {
  std::lock_guard g(FMutex);
  return std::chrono::duration_cast<std::chrono::milliseconds>(FSpacing);
}

long TQtMainThreadPoster::Wakes() const {
  std::lock_guard g(FMutex);
  return FWakes;
}

void TQtMainThreadPoster::Post(std::function<void()> drain) {
  std::chrono::nanoseconds due;
  {
    std::lock_guard g(FMutex);
    FDrains.push_back(std::move(drain));
    if (FWoken) return;
    FWoken = true;
    // The next point of the spacing's grid after the last run: the charts'
    // refresh timers (coarse Qt timers of 100 ms) settle on the same grid of
    // the monotonic clock, so their ticks and the drains share wakes.
    due = FSpacing.count() > 0 ? (FLastRun / FSpacing + 1) * FSpacing : FLastRun;
  }
  // Only the post that set FWoken gets here, so one wake is on its way at a
  // time; the GUI thread clears FWoken before it runs what it took.
  if (due > MonotonicNow()) {
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(due).count());
    at.it_value.tv_nsec = static_cast<long>((due % std::chrono::seconds(1)).count());
    if (::timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &at, nullptr) == 0) return;
  }
  const std::uint64_t one = 1;
  // Cannot fail short of a counter at its maximum, which is then readable anyway.
  [[maybe_unused]] const auto written = ::write(FWakeFd, &one, sizeof one);
}

void TQtMainThreadPoster::RunPosted() {
  Consume(FWakeFd);
  Consume(FTimerFd);
  std::deque<std::function<void()>> drains;
  {
    std::lock_guard g(FMutex);
    if (!FWoken) return;  // the other descriptor of the same wake
    drains.swap(FDrains);
    FWoken = false;
    FLastRun = MonotonicNow();
    ++FWakes;
  }
  for (auto& drain : drains) drain();
}

bool TQtMainThreadPoster::IsMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void TQtMainThreadPoster::ClosureFailed(const std::exception_ptr& error) noexcept { HandleException(error); }

}  // namespace qv
