#include "calls/rtc/gst/gst_media_worker.h"

#include <gst/gst.h>
#include <pthread.h>

#include <chrono>

namespace orlind::app::calls::rtc::gst {

MediaWorker::MediaWorker() : _thread([this](std::stop_token stop) { run(stop); }) {}

MediaWorker::~MediaWorker() {
  _thread.request_stop();
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
}

void MediaWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
}

void MediaWorker::stop(GstElement* element) {
  if (!element) return;
  post([element] {
    gst_element_set_state(element, GST_STATE_NULL);
    if (GstObject* parent = gst_object_get_parent(GST_OBJECT(element))) {
      gst_bin_remove(GST_BIN(parent), element);
      gst_object_unref(parent);
    }
    gst_object_unref(element);
  });
}

bool MediaWorker::settled(int ms) {
  std::unique_lock lock(_mutex);
  return _idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _jobs.empty() && !_busy; });
}

void MediaWorker::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "orlind-media");
  std::unique_lock lock(_mutex);
  while (true) {
    // What was given before the end still runs: nothing is left half down.
    _wake.wait(lock, stop, [this] { return !_jobs.empty(); });
    if (_jobs.empty()) break;
    auto job = std::move(_jobs.front());
    _jobs.pop_front();
    _busy = true;
    lock.unlock();
    job();
    lock.lock();
    _busy = false;
    if (_jobs.empty()) _idle.notify_all();
  }
  _idle.notify_all();
}

}  // namespace orlind::app::calls::rtc::gst
