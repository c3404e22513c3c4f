// Entry point of every App test program: the app's offscreen application (or the X
// display, when a test asks for it) with the software scene graph, then GoogleTest.
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "app_state.h"
#include "shell/guarded_application.h"

int main(int argc, char** argv) {
  // libcrypto frees its state from an exit handler of its own, which runs before the
  // program's last threads are done: a call's webrtcbin still making its DTLS certificate
  // on its own thread then took a freed lock and crashed the test at exit. Its state is
  // left to the end of the process instead.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // GLib's shared thread pool, which runs GStreamer's streaming tasks, ends every thread
  // beyond two idle ones at once, so a call torn down just before the program ended had
  // threads still ending while it exited, and the leak checker reported their per-thread
  // libcrypto state (error queue, random generators) as lost. Idle threads are kept instead
  // (they still end after GLib's idle time).
  g_thread_pool_set_max_unused_threads(-1);
  // With no session bus named, libdbus on an X display forks a launcher for one from the
  // thread that first asks for the bus. Forked from a sanitized program whose other threads
  // are running, the child can wait for ever on an allocator lock held at the fork, and the
  // test waits with it (the app lock asks for the bus on any platform but the offscreen one).
  // A test that wants a session bus starts its own and names it.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
  // The QML engine's compiled documents and the app's own cache (pasted pictures, downloads)
  // go to the build's own test output, one folder per program, not into the cache folder of
  // whoever runs the tests.
  if (argc > 0) {
    const QByteArray program(argv[0]);
    const QByteArray name = program.mid(program.lastIndexOf('/') + 1);
    if (qEnvironmentVariableIsEmpty("QML_DISK_CACHE_PATH"))
      qputenv("QML_DISK_CACHE_PATH", QByteArray(ORLIND_TEST_OUTPUT_DIR "/qmlcache/") + name);
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
      qputenv("XDG_CACHE_HOME", QByteArray(ORLIND_TEST_OUTPUT_DIR "/cache/") + name);
    // GStreamer keeps its plugin registry under the cache folder too: one for the whole
    // build, so each program does not scan the plugins again.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
      qputenv("GST_REGISTRY", ORLIND_TEST_OUTPUT_DIR "/gstreamer-registry.bin");
  }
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
