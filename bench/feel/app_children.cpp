#include "feel/app_children.h"

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define RUNNING_ON_VALGRIND 0
#endif

#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "generated_plugin_registrant.h"
#include "main.h"
#include "main_window.h"
#include "shell/guarded_application.h"
#include "shell/state/provider.h"

namespace orlind::bench::feel {
namespace {

using app::ProviderScope;

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void report(const QString& line) {
  std::fputs(("feel " + line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// The CPU the calling thread used: a frame's own work, whatever else the machine runs.
qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The main thread's CPU clock, readable from the render thread too. The main thread is the
// process's first: its clock counts from the spawn.
clockid_t mainThreadClock() {
  static const clockid_t id = [] {
    clockid_t c = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &c);
    return c;
  }();
  return id;
}

qint64 mainThreadCpuNs() {
  timespec t{};
  clock_gettime(mainThreadClock(), &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A wait's bound, stretched under valgrind, which runs the app many times slower.
int boundMs(int ms) {
  return RUNNING_ON_VALGRIND ? ms * 40 : ms;
}

// The first frame's main-thread CPU, and the end of the stretch an instruction count covers
// (callgrind's counting stops there; nothing where the process runs bare).
void firstFrameSwapped() {
  static bool once = false;
  if (std::exchange(once, true)) return;
  report(QStringLiteral("first_frame_cpu %1").arg(mainThreadCpuNs()));
  CALLGRIND_STOP_INSTRUMENTATION;
}

qint64 cpuNs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ns = [](const timeval& t) {
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_usec) * 1000;
  };
  return ns(u.ru_utime) + ns(u.ru_stime);
}

// The first item named `name` in the visual tree below `root` that `accept` takes.
QQuickItem* findItem(QQuickItem* root, const QString& name,
                     const std::function<bool(QQuickItem*)>& accept) {
  if (!root) return nullptr;
  if (root->objectName() == name && accept(root)) return root;
  // What is looked for is under a shown item: a hidden part (a page made ahead) is not walked.
  if (!root->isVisible()) return nullptr;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name, accept)) return found;
  }
  return nullptr;
}

// A list that shows rows: visible, with rows, and the delegate of its first row made, or of
// the row in the middle of its view (a chat with unread messages opens at the first of them,
// far from its newest row).
bool showsRows(QQuickItem* list) {
  if (!list || !list->isVisible() || list->property("count").toInt() <= 0) return false;
  QQuickItem* first = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
  if (first) return true;
  const qreal x = list->property("contentX").toReal() + list->width() / 2;
  const qreal y = list->property("contentY").toReal() + list->height() / 2;
  QQuickItem* middle = nullptr;
  QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, middle), Q_ARG(qreal, x),
                            Q_ARG(qreal, y));
  return middle != nullptr;
}

// The rows a list has items for, shown or not (its delegates are the items named "message-").
int rowsMade(QQuickItem* list) {
  auto* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
  if (!content) return 0;
  const QList<QQuickItem*> items = content->childItems();
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](QQuickItem* i) {
    return i->objectName().startsWith(QStringLiteral("message-"));
  }));
}

// Watches the window's frames: a condition checked before each frame is synchronised (and
// between frames, asking for a frame once it holds), and the time the first frame after it
// held was swapped.
class Driver : public QObject {
 public:
  Driver(QQuickWindow& window, AppChildArgs args) : _window(window), _args(std::move(args)) {
    connect(
        &_window, &QQuickWindow::afterAnimating, this, [this] { checkBeforeFrame(); },
        Qt::DirectConnection);
    // The render loop may swap on its own thread: the time is taken there, the rest queued.
    connect(
        &_window, &QQuickWindow::frameSwapped, this,
        [this] {
          ++_frames;
          if (!_armed.exchange(false)) return;
          const qint64 at = nowNs();
          if (!_firstListFrame) {
            _firstListFrame = true;
            firstFrameSwapped();
          }
          QMetaObject::invokeMethod(
              this, [this, at] { frameDone(at); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // A frame is asked for once the condition holds between frames.
    _poll.setInterval(8);
    // Between frames the look-up runs at most every 50 ms, so that the search of the items
    // costs the app little; before each frame it always runs, so the frame's time is exact.
    // The timer runs only while a condition waits: idle, the app is woken by nothing of ours.
    connect(&_poll, &QTimer::timeout, this, [this] {
      if (!_cond) return _poll.stop();
      if (nowNs() - _polledAt < 50'000'000) return;
      _polledAt = nowNs();
      if (_cond()) _window.update();
    });
  }

  void start() {
    waitFrame([this] { return showsRows(chatList()); }, [this](qint64 at) { firstListFrame(at); });
  }

 private:
  QQuickWindow& _window;
  AppChildArgs _args;
  std::function<bool()> _cond;
  std::function<void(qint64)> _then;
  std::atomic<bool> _armed{false};
  std::atomic<long long> _frames{0};
  bool _firstListFrame = false;  // touched on the thread that swaps only
  QTimer _poll;
  QList<QPointer<QQuickItem>> _seenLists;
  QPointer<QQuickItem> _list;
  QPointer<QQuickItem> _newList;  // the list newMessageList found
  QPointer<QQuickItem> _chatList;
  int _generation = 0;
  qint64 _polledAt = 0;
  qint64 _stepAt = 0;
  qint64 _stepCpu = 0;
  double _scrolled = 0;
  int _steps = 0;
  qint64 _quietCpu = 0;      // the process's CPU time when the wait for quiet began
  qint64 _quietMainCpu = 0;  // the main thread's then
  qint64 _busyUntil = 0;     // when its last quarter second that was not quiet ended
  qint64 _waitSince = 0;
  qint64 _waitedNs = 0;
  int _waits = 0;
  std::vector<qint64> _frameNs;
  std::vector<qint64> _frameCpuNs;  // the main thread's CPU over each frame (it renders, too)
  int _opened = 0;

  app::AppRouter& router() { return ProviderScope::app().read(app::routerProvider); }

  // The shell keeps a chat list in each of its layouts: the one shown counts.
  QQuickItem* chatList() {
    if (!_chatList || !_chatList->isVisible())
      _chatList = findItem(_window.contentItem(), QStringLiteral("chat-list"),
                           [](QQuickItem* item) { return item->isVisible(); });
    return _chatList;
  }
  // The message list of a chat page opened since the last one was taken: searched for until
  // its page shows (the list itself may still be hidden, waiting for its rows; the walk passes by
  // a page made ahead, hidden in the window), then only watched, so that walking the window's
  // items is hardly part of the opening's time.
  QQuickItem* newMessageList() {
    const auto seen = [this](QQuickItem* item) {
      return std::any_of(_seenLists.begin(), _seenLists.end(),
                         [item](const QPointer<QQuickItem>& p) { return p == item; });
    };
    if (_newList && !seen(_newList) && _newList->window() == &_window) return _newList;
    _newList = findItem(_window.contentItem(), QStringLiteral("messages"),
                        [&seen](QQuickItem* item) { return !seen(item); });
    return _newList;
  }

  // `then` gets the frame's time, or -1 when the condition did not hold within 30 s.
  void waitFrame(std::function<bool()> cond, std::function<void(qint64)> then) {
    _then = std::move(then);
    _cond = std::move(cond);
    _poll.start();
    const int generation = ++_generation;
    QTimer::singleShot(boundMs(30000), this, [this, generation] {
      if (generation != _generation || !_then) return;
      _cond = nullptr;
      _armed = false;
      frameDone(-1);
    });
  }
  void checkBeforeFrame() {
    if (_cond && _cond()) {
      _cond = nullptr;
      _armed = true;
    }
  }
  void frameDone(qint64 at) {
    ++_generation;
    auto then = std::move(_then);
    _then = nullptr;
    if (then) then(at);
  }
  void after(int ms, std::function<void()> f) { QTimer::singleShot(ms, this, std::move(f)); }

  // Runs `then` once the process used under 5% of a core in each of four quarter seconds
  // running (at most 120 s after `since`), and reports how long after `since` that was, whether
  // it was quiet then, when the last quarter that was not quiet ended and the process's CPU
  // time over the wait: the quiet second itself is part of the first figure, not work.
  void waitQuiet(qint64 since, std::function<void()> then, int calm = 0, qint64 cpu = -1,
                 qint64 wall = 0) {
    const qint64 nowCpu = cpuNs(), nowWall = nowNs();
    if (cpu < 0) {
      _quietCpu = nowCpu;
      _quietMainCpu = mainThreadCpuNs();
      _busyUntil = since;
    }
    if (cpu >= 0) calm = (nowCpu - cpu) * 20 < (nowWall - wall) ? calm + 1 : 0;
    if (cpu >= 0 && calm == 0) _busyUntil = nowWall;
    if (calm >= 4 || nowWall - since > 120'000'000'000LL) {
      report(QStringLiteral("settled_ns %1 %2 %3 %4 %5")
                 .arg(nowWall - since)
                 .arg(calm >= 4 ? 1 : 0)
                 .arg(_busyUntil - since)
                 .arg(nowCpu - _quietCpu)
                 .arg(mainThreadCpuNs() - _quietMainCpu));
      return then();
    }
    after(250, [this, since, then, calm, nowCpu, nowWall] {
      waitQuiet(since, then, calm, nowCpu, nowWall);
    });
  }
  void finish() {
    report(QStringLiteral("done"));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }

  void firstListFrame(qint64 at) {
    if (at < 0) {
      // Where the app stands instead, for the log.
      QQuickItem* list = chatList();
      report(QStringLiteral("no_chat_list at %1, %2 rows shown")
                 .arg(router().location())
                 .arg(list ? list->property("count").toInt() : -1));
      return finish();
    }
    report(QStringLiteral("first_frame %1").arg(at));
    report(QStringLiteral("rss_start %1").arg(residentBytes()));
    switch (_args.phase) {
      case AppPhase::start:
        return finish();
      case AppPhase::busy:
        // Under callgrind, the stretch from the first frame until quiet is the one counted.
        CALLGRIND_START_INSTRUMENTATION;
        return waitQuiet(at, [this] {
          CALLGRIND_STOP_INSTRUMENTATION;
          finish();
        });
      case AppPhase::open:
        // The work the start leaves running in the background is over first: the chat's
        // own cost is measured, not its wait behind that.
        return waitQuiet(at, [this] {
          reach([this] {
            openChat(_args.chat, [this](qint64 took) {
              if (took < 0) return finish();
              report(QStringLiteral("open_ns %1").arg(took));
              after(500, [this] { startScroll(); });
            });
          });
        });
      case AppPhase::memory:
        return waitQuiet(at, [this] { reach([this] { openNext(); }); });
      case AppPhase::idle:
      case AppPhase::idleChat:
        return waitConnected(nowNs());
    }
  }

  // As a person reaches for a row: the pointer comes over the chat list, and `then` runs a
  // hand's travel later (what waits for a person's first input in the window starts then).
  void reach(std::function<void()> then) {
    const QPointF at(_window.width() / 4.0, _window.height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, _window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&_window, &move);
    after(kReachMs, std::move(then));
  }
  static constexpr int kReachMs = 300;

  // Goes to the chat through the router and times its first frame with messages drawn.
  void openChat(const QString& chat, std::function<void(qint64)> done) {
    const qint64 t0 = nowNs(), cpu0 = threadCpuNs();
    report(QStringLiteral("open_start %1").arg(t0));
    // Under callgrind, the open is the only stretch counted (nothing where it runs bare).
    CALLGRIND_START_INSTRUMENTATION;
    router().go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chat)));
    waitFrame(
        [this] {
          QQuickItem* list = newMessageList();
          if (!showsRows(list)) return false;
          _list = list;
          return true;
        },
        [this, t0, cpu0, done](qint64 at) {
          if (at < 0) {
            // Where the app stands instead, for the log.
            QQuickItem* found = newMessageList();
            report(QStringLiteral("open_timeout at %1, list %2, shown %3, %4 rows")
                       .arg(router().location())
                       .arg(found ? QStringLiteral("found") : QStringLiteral("none"))
                       .arg(found && found->isVisible() ? 1 : 0)
                       .arg(found ? found->property("count").toInt() : -1));
            return done(-1);
          }
          CALLGRIND_STOP_INSTRUMENTATION;
          report(QStringLiteral("open_cpu %1").arg(threadCpuNs() - cpu0));
          _seenLists << _list;
          report(QStringLiteral("open_rows %1").arg(rowsMade(_list)));
          done(at - t0);
        });
  }

  // Scrolls towards older messages a quarter of the view a frame, `pages` views in all.
  void startScroll() {
    if (!_list) return finish();
    report(QStringLiteral("scroll_start %1").arg(nowNs()));
    step();
  }
  void step() {
    QQuickItem* list = _list;
    if (!list || _scrolled >= _args.pages * list->height()) return endScroll();
    const double y = list->property("contentY").toDouble();
    const double top = list->property("originY").toDouble();
    const double by = list->height() / 4;
    if (y - top < 1) {
      // At the oldest loaded message: the older page is on its way.
      if (_waitSince == 0) _waitSince = nowNs(), ++_waits;
      if (nowNs() - _waitSince > 10'000'000'000LL) return endScroll();
      return after(1, [this] { step(); });
    }
    if (_waitSince != 0) _waitedNs += nowNs() - _waitSince, _waitSince = 0;
    const double next = std::max(top, y - by);
    _scrolled += y - next;
    _stepAt = nowNs();
    _stepCpu = threadCpuNs();
    list->setProperty("contentY", next);
    waitFrame([] { return true; },
              [this](qint64 at) {
                if (at < 0) return endScroll();
                _frameNs.push_back(at - _stepAt);
                _frameCpuNs.push_back(threadCpuNs() - _stepCpu);
                ++_steps;
                step();
              });
  }
  void endScroll() {
    report(QStringLiteral("scroll_end %1").arg(nowNs()));
    QStringList frames;
    for (qint64 f : _frameNs) frames << QString::number(f);
    report(QStringLiteral("scroll_frames %1").arg(frames.join(' ')));
    QStringList cpu;
    for (qint64 f : _frameCpuNs) cpu << QString::number(f);
    report(QStringLiteral("scroll_cpu %1").arg(cpu.join(' ')));
    report(QStringLiteral("scroll_pages %1").arg(_list ? _scrolled / _list->height() : 0));
    report(QStringLiteral("scroll_waits %1 %2").arg(_waits).arg(_waitedNs));
    report(QStringLiteral("rows_loaded %1").arg(_list ? _list->property("count").toInt() : 0));
    report(QStringLiteral("rss_end %1").arg(residentBytes()));
    finish();
  }

  // Opens the chats one after another, back to the list between them.
  void openNext() {
    if (_opened >= _args.chats.size()) return finish();
    openChat(_args.chats[_opened], [this](qint64 took) {
      ++_opened;
      router().go(QStringLiteral("/chats"));
      waitFrame(
          [this] { return showsRows(chatList()); },
          [this, took](qint64) {
            report(QStringLiteral("opened %1 %2 %3").arg(_opened).arg(took).arg(residentBytes()));
            openNext();
          });
    });
  }

  void waitConnected(qint64 since) {
    auto& connection = ProviderScope::app().read(app::connectionProvider);
    if (!connection.connected()) {
      if (nowNs() - since > 60'000'000'000LL) {
        report(QStringLiteral("idle_error not connected"));
        return finish();
      }
      return after(100, [this, since] { waitConnected(since); });
    }
    report(QStringLiteral("connected_ns %1").arg(nowNs() - since));
    if (_args.phase != AppPhase::idleChat) return measureIdle(since);
    // The chat is opened once the start's work is over, and left as a person leaves it to read.
    waitQuiet(since, [this, since] {
      reach([this, since] {
        openChat(_args.chat, [this, since](qint64 took) {
          if (took < 0) {
            report(QStringLiteral("idle_error the chat did not open"));
            return finish();
          }
          QQuickItem* composer = findItem(_window.contentItem(), QStringLiteral("composer"),
                                          [](QQuickItem* item) { return item->isVisible(); });
          // As a person's click into it gives it.
          if (composer) composer->forceActiveFocus(Qt::MouseFocusReason);
          report(QStringLiteral("idle_focus %1 %2")
                     .arg(_window.isActive() ? 1 : 0)
                     .arg(composer && composer->hasActiveFocus() ? 1 : 0));
          measureIdle(since);
        });
      });
    });
  }

  // The CPU time and the frames of an idle stretch, once what came before it is over.
  void measureIdle(qint64 since) {
    waitQuiet(since, [this] {
      const qint64 cpu0 = cpuNs();
      const qint64 wall0 = nowNs();
      const long long frames0 = _frames;
      after(_args.idleSeconds * 1000, [this, cpu0, wall0, frames0] {
        auto& connection = ProviderScope::app().read(app::connectionProvider);
        report(QStringLiteral("idle %1 %2 %3 %4")
                   .arg(cpuNs() - cpu0)
                   .arg(nowNs() - wall0)
                   .arg(_frames - frames0)
                   .arg(connection.connected() ? 1 : 0));
        report(QStringLiteral("rss_idle %1").arg(residentBytes()));
        finish();
      });
    });
  }
};

}  // namespace

long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int runAppChild(int argc, char** argv, const AppChildArgs& args) {
  // As the host's main: the application, the window, the plug-ins, the App's entry point.
  mainThreadClock();
  app::GuardedApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(true);
  host::MainWindow window;
  host::registerGeneratedPlugins(app::PluginRegistry::instance(), ProviderScope::app());
  Driver driver(window, args);
  driver.start();
  app::appMain(window, [&window] { window.showRestored(); });
  return application.exec();
}

int runBareWindowChild(int argc, char** argv) {
  mainThreadClock();
  QGuiApplication application(argc, argv);
  QQuickWindow window;
  window.resize(host::MainWindow::kDefaultSize);
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [] {
        static bool once = false;
        if (std::exchange(once, true)) return;
        const qint64 at = nowNs();
        firstFrameSwapped();
        report(QStringLiteral("first_frame %1").arg(at));
        report(QStringLiteral("done"));
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  window.show();
  return application.exec();
}

}  // namespace orlind::bench::feel
