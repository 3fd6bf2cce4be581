#include "app/QtMainThreadPoster.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/ErrorDisplay.h"

namespace qv {

TQtMainThreadPoster::TQtMainThreadPoster() {
  FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  FNotifier = std::make_unique<QSocketNotifier>(FWakeFd, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { RunPosted(); });
  TMainThreadExecutor::Instance().SetPoster(this);
}

TQtMainThreadPoster::~TQtMainThreadPoster() {
  TMainThreadExecutor::Instance().SetPoster(nullptr);
  FNotifier.reset();
  ::close(FWakeFd);
}

void TQtMainThreadPoster::Post(std::function<void()> drain) {
  bool wake = false;
  {
    std::lock_guard g(FMutex);
    FDrains.push_back(std::move(drain));
    if (!FWoken) wake = FWoken = true;
  }
  if (wake) {
    const std::uint64_t one = 1;
    // Cannot fail short of a counter at its maximum, which is then readable anyway.
    [[maybe_unused]] const auto written = ::write(FWakeFd, &one, sizeof one);
  }
}

void TQtMainThreadPoster::RunPosted() {
  std::uint64_t count;
  [[maybe_unused]] const auto read = ::read(FWakeFd, &count, sizeof count);
  std::deque<std::function<void()>> drains;
  {
    std::lock_guard g(FMutex);
    drains.swap(FDrains);
    FWoken = false;
  }
  for (auto& drain : drains) drain();
}

bool TQtMainThreadPoster::IsMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void TQtMainThreadPoster::ClosureFailed(const std::exception_ptr& error) noexcept { HandleException(error); }

}  // namespace qv
