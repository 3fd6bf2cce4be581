#include "app/QtMainThreadPoster.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "app/ErrorDisplay.h"

namespace qv {

TQtMainThreadPoster::TQtMainThreadPoster() { TMainThreadExecutor::Instance().SetPoster(this); }

TQtMainThreadPoster::~TQtMainThreadPoster() { TMainThreadExecutor::Instance().SetPoster(nullptr); }

void TQtMainThreadPoster::Post(std::function<void()> drain) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(drain), Qt::QueuedConnection);
}

bool TQtMainThreadPoster::IsMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void TQtMainThreadPoster::ClosureFailed(const std::exception_ptr& error) noexcept { HandleException(error); }

}  // namespace qv
