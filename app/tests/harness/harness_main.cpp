// Entry point of every App test program: the app's offscreen application (or the X
// display, when a test asks for it) with the software scene graph, then GoogleTest.
#include <glib.h>
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "app_state.h"
#include "core/guarded_application.h"

int main(int argc, char** argv) {
  // GLib's shared thread pool, which runs GStreamer's streaming tasks, lets a thread beyond
  // two idle ones end at once. A call torn down just before the program ends then has its
  // threads ending during exit, after libcrypto's exit handler has deleted the thread-local
  // keys of its per-thread state (error queue, random generators): their destructors no
  // longer run and the leak checker reports that state as lost. Idle threads are kept
  // instead (they still end after GLib's idle time), so none ends while the program exits.
  g_thread_pool_set_max_unused_threads(-1);
  // Offscreen, unless a test asks for the X display it was started on (under Xvfb).
  const bool realDisplay =
      qgetenv("ORLIND_TEST_REAL_DISPLAY") == "1" && !qgetenv("DISPLAY").isEmpty();
  if (!realDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  orlind::app::GuardedApplication app(argc, argv);
  orlind::app::registerAppModule();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
