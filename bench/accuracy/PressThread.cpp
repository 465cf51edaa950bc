/*
 * Runs one worker thread that writes queued images to the virtual reader in order. It records when
 * each write began and keeps the latest write error for TakeError to hand out once.
 */
#include "PressThread.h"

#include <stdexcept>
#include <utility>

TPressThread::TPressThread(std::string ASocketPath)
    : FReader(std::move(ASocketPath)), FThread([this](std::stop_token AStop) { Run(AStop); }) {}

TPressThread::~TPressThread() {
  FThread.request_stop();
  FWake.notify_all();
}

void TPressThread::Press(const TGreyImage& AImage) {
  {
    std::lock_guard lock(FLock);
    FQueue.push_back(&AImage);
  }
  FWake.notify_all();
}

std::chrono::steady_clock::time_point TPressThread::LastPressStart() {
  std::lock_guard lock(FLock);
  return FLastPressStart;
}

std::string TPressThread::TakeError() {
  std::lock_guard lock(FLock);
  return std::exchange(FError, {});
}

void TPressThread::Run(std::stop_token AStop) {
  for (;;) {
    const TGreyImage* image = nullptr;
    {
      std::unique_lock lock(FLock);
      // This returns false only when a stop is requested with nothing queued, so presses still
      // queued at a stop are written first. The destructor's notify wakes the wait so it sees the
      // stop.
      if (!FWake.wait(lock, AStop, [&] { return !FQueue.empty(); })) return;
      image = FQueue.front();
      FQueue.pop_front();
      FLastPressStart = std::chrono::steady_clock::now();
    }
    try {
      FReader.Press(*image);
    } catch (const std::runtime_error& error) {
      std::lock_guard lock(FLock);
      FError = error.what();
    }
  }
}
