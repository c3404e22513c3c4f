// Entry point of every App test program: the app's offscreen application (or the X
// display, when a test asks for it) with the software scene graph, then GoogleTest.
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app_state.h"
#include "shell/guarded_application.h"

extern char** environ;

namespace {

// Each thread's name, state and the kernel call it waits in, read from /proc: cheap, where
// gdb can take minutes to read the program's symbols on a machine short of memory.
void printThreadStates() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    auto read = [&](const char* name) {
      std::ifstream in(task.path() / name);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    std::string comm = read("comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    const std::string stat = read("stat");
    const auto close = stat.rfind(')');
    const char state =
        close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    std::fprintf(stderr, "thread %s \"%s\" %c in %s\n%s", task.path().filename().c_str(),
                 comm.c_str(), state, read("wchan").c_str(), read("stack").c_str());
  }
  std::fflush(stderr);
}

// A program whose tests are done ends within seconds, its leak check included. One that
// still runs `bound` later prints where each of its threads waits (with gdb, when it is
// there) and ends as failed, rather than waiting out ctest's limit without a word.
void boundTheExit(std::chrono::seconds bound) {
  std::thread([bound] {
    std::this_thread::sleep_for(bound);
    std::fprintf(stderr, "the program did not end within %llds of its tests; its threads:\n",
                 static_cast<long long>(bound.count()));
    std::fflush(stderr);
    printThreadStates();
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"gdb",
                          "-p",
                          pid.c_str(),
                          "-batch",
                          "-nx",
                          "-ex",
                          "set pagination off",
                          "-ex",
                          "thread apply all bt",
                          nullptr};
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_adddup2(&out, STDERR_FILENO, STDOUT_FILENO);
    // Spawned without a fork: a sanitized program's child made by fork can wait for ever on
    // an allocator lock another thread held.
    pid_t gdb = 0;
    if (posix_spawnp(&gdb, "gdb", &out, nullptr, const_cast<char**>(argv), environ) == 0) {
      int status = 0;
      waitpid(gdb, &status, 0);
    } else {
      std::fputs("(no gdb here to print them)\n", stderr);
    }
    std::_Exit(124);
  }).detach();
}

}  // namespace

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
  const int result = RUN_ALL_TESTS();
  boundTheExit(std::chrono::seconds(150));
  return result;
}
