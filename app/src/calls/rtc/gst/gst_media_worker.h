#pragma once

// The call media's own thread for taking pipelines and elements down. Stopping one joins its
// streaming threads, and a streaming thread may be waiting on the pipeline itself (a source
// pushing into a sending chain that nothing drains before the call connects): done on the
// app's loop, that wait froze the window. The loop only hands the element over; the jobs run
// one after another in the order given, so an element is stopped before the pipeline it was
// in goes down, and all of them before the worker ends. A job holds references to the
// elements it stops and never to its worker.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GstElement GstElement;

namespace orlind::app::calls::rtc::gst {

class MediaWorker {
 public:
  MediaWorker();
  // Runs the jobs given so far, then ends its thread.
  ~MediaWorker();
  MediaWorker(const MediaWorker&) = delete;
  MediaWorker& operator=(const MediaWorker&) = delete;

  // Takes `element` (a pipeline, or an element in one; the caller's reference is given over)
  // to the null state on the worker, takes it out of the bin it is in, then lets it go.
  void stop(GstElement* element);
  void post(std::function<void()> job);
  // True once every job given before the call has run, within `ms`.
  bool settled(int ms);

 private:
  void run(std::stop_token stop);

  std::mutex _mutex;
  std::condition_variable_any _wake;
  std::condition_variable _idle;
  std::deque<std::function<void()>> _jobs;
  bool _busy = false;
  std::jthread _thread;  // last: it starts once the rest is made
};

}  // namespace orlind::app::calls::rtc::gst
