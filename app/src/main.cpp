#include "main.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickView>
#include <QTimerEvent>
#include <future>

#include "app.h"
#include "app_state.h"
#include "bridge/core_lib.h"
#include "demo/demo_messaging.h"
#include "design/font_assets.h"
#include "shell/background_work.h"
#include "shell/caret_rest.h"
#include "shell/guarded_application.h"
#include "shell/local_only_network.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"

namespace orlind::app {
namespace {
bool startedOnce = false;

// One slice of the UI thread for the root's objects: short enough that an answer that
// arrives meanwhile waits little, long enough that the slicing costs little.
constexpr int kRootSliceMs = 5;

// Gives the incubation a slice whenever the event loop has handled what was waiting.
class SliceController final : public QObject, public QQmlIncubationController {
 public:
  using QObject::QObject;
  // Hands the engine back to `previous` once nothing incubates here any more.
  void release(QQmlEngine& engine, QQmlIncubationController* previous) {
    _release = &engine;
    _previous = previous;
    if (incubatingObjectCount() == 0) handBack();
  }

 protected:
  void incubatingObjectCountChanged(int count) override {
    if (count > 0 && _timer == 0) _timer = startTimer(0);
    if (count == 0) {
      if (_timer != 0) killTimer(_timer);
      _timer = 0;
      if (_release) QMetaObject::invokeMethod(this, [this] { handBack(); }, Qt::QueuedConnection);
    }
  }
  void timerEvent(QTimerEvent* e) override {
    if (e->timerId() == _timer) incubateFor(kRootSliceMs);
  }

 private:
  void handBack() {
    if (!_release || incubatingObjectCount() != 0) return;
    if (_release->incubationController() == this) _release->setIncubationController(_previous);
    _release = nullptr;
    deleteLater();
  }
  int _timer = 0;
  QPointer<QQmlEngine> _release;
  QQmlIncubationController* _previous = nullptr;
};

// The root's making: its component, compiled off the UI thread from the start, then, once
// asked for, its objects. It is the engine's child and the slices the view's, so that a view
// closed before the root is whole takes the unfinished objects down while the engine's parts
// they need still exist.
class RootLoad final : public QObject, public QQmlIncubator {
 public:
  RootLoad(QQuickView& view, const QUrl& url)
      : QObject(view.engine()), QQmlIncubator(QQmlIncubator::Asynchronous), _view(view), _url(url),
        _engine(*view.engine()) {
    _component = new QQmlComponent(&_engine, url, QQmlComponent::Asynchronous, &view);
    connect(_component, &QQmlComponent::statusChanged, this, [this] { compiled(); });
  }
  void make(std::function<void()> ready) {
    if (_asked) return;
    _asked = true;
    _ready = std::move(ready);
    _previous = _engine.incubationController();
    _slices = new SliceController(&_view);
    _engine.setIncubationController(_slices);
    QMetaObject::invokeMethod(this, [this] { compiled(); }, Qt::QueuedConnection);
  }
  ~RootLoad() override {
    if (status() == Loading) clear();
  }

 protected:
  void statusChanged(Status s) override {
    if (s == Ready) return finish(object());
    if (s != Error) return;
    for (const QQmlError& e : errors()) qWarning().noquote() << e.toString();
    finish(nullptr);
  }
  // The root takes the view's size before its bindings run, as it will when it is set: the
  // screens are laid out once, for the window they are made for (at no size the shell would
  // make its narrow layout's pages, only to drop them for the wide one).
  void setInitialState(QObject* object) override {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && _view.resizeMode() == QQuickView::SizeRootObjectToView && !_view.size().isEmpty())
      item->setSize(_view.size());
  }

 private:
  void compiled() {
    if (!_asked || _started || _component->isLoading()) return;
    // An engine going away finishes its loads first: its root context is gone by then.
    if (!_engine.rootContext()) return;
    _started = true;
    if (!_component->isReady()) return finish(nullptr);
    _component->create(*this);
  }
  void finish(QObject* root) {
    if (_done) return;
    _done = true;
    // As setSource ends: the errors of a failed compilation are printed, the root is set.
    _view.setContent(_url, _component, root);
    if (_slices) _slices->release(_engine, _previous);
    auto ready = std::move(_ready);
    deleteLater();
    if (ready) ready();
  }

  QQuickView& _view;
  QUrl _url;
  std::function<void()> _ready;
  QQmlEngine& _engine;
  QQmlComponent* _component = nullptr;
  QPointer<SliceController> _slices;
  QQmlIncubationController* _previous = nullptr;
  bool _asked = false;
  bool _started = false;
  bool _done = false;
};

}  // namespace

std::function<void(std::function<void()>)> compileRootInSteps(QQuickView& view, const QUrl& url) {
  QPointer<RootLoad> load = new RootLoad(view, url);
  return [load](std::function<void()> ready) {
    if (load) load->make(std::move(ready));
  };
}

void loadRootInSteps(QQuickView& view, const QUrl& url, std::function<void()> ready) {
  compileRootInSteps(view, url)(std::move(ready));
}

void resetSimpleModeOnce(SharedPreferences& prefs) {
  if (prefs.getBool("simple_mode_reset_2026_11").value_or(false)) return;
  if (prefs.getBool("simple_mode").value_or(false)) {
    prefs.setBool("simple_mode", false);
  }
  prefs.setBool("simple_mode_reset_2026_11", true);
}

void resetStartOnceForTests() { startedOnce = false; }

namespace {
// The Qt modules most of the root's files import, loaded here. They are plug-ins with a part
// of their own in the engine, which the UI thread sets up: loaded by the root's compilation
// off the UI thread, each would stop the compilation until this thread is done making the
// holders and back in its event loop.
void preloadQtImports(QQmlEngine& engine) {
  QQmlComponent imports(&engine);
  imports.setData("import QtQuick\nimport QtQuick.Window\nimport QtQuick.Templates\n"
                  "import QtQuick.Layouts\nimport QtQuick.Controls\nQtObject {}\n",
                  QUrl(QStringLiteral("qrc:/qml/preload_imports.qml")));
  for (const QQmlError& e : imports.errors()) qWarning().noquote() << e.toString();
}

// Runs `step`; what it throws is logged and the root's waiter is told, so that the window
// shows whichever step of the start failed.
void guardedStep(const std::function<void()>& step, const std::function<void()>& ready) {
  try {
    step();
    return;
  } catch (const std::exception& e) {
    logUncaught(QString::fromUtf8(e.what()));
  } catch (...) {
    logUncaught("unknown error");
  }
  if (ready) ready();
}
}  // namespace

bool runStartSequence(QQuickView& view, std::unique_ptr<QSettings> settings, RootViewStart root) {
  if (startedOnce) return false;
  startedOnce = true;
  // While no account is signed in, the app's messaging is the in-memory demo.
  installDemoMessaging(ProviderScope::app());

  // The font files are read, edited and given to the font database on a thread of their own
  // while the preferences are read; the design's families are mapped onto them below.
  std::shared_future<AddedDesignFonts> fontFiles =
      std::async(std::launch::async, [] { return addDesignFonts(prepareDesignFonts()); }).share();

  std::function<void(std::function<void()>)> makeRoot;
  if (root.inSteps) {
    // The services below ask for the core; its library is found and mapped meanwhile.
    bridge::CoreLib::instance().preload();
    // The root's types compile off the UI thread while the preferences, the fonts and the
    // holders below are made; the engine knows the app's modules and loads nothing remote.
    registerAppModule();
    openAppModules(*view.engine());
    refuseRemoteLoads(*view.engine());
    preloadQtImports(*view.engine());
    makeRoot = compileRootInSteps(view, kRootViewUrl);
  }

  if (!appProfile().isEmpty()) {
    SharedPreferences::setPrefix(QString(SharedPreferences::kStandardPrefix) + appProfile() + ".");
  }
  auto prefs = SharedPreferences::open(std::move(settings));
  prefs->reload();
  resetSimpleModeOnce(*prefs);
  prefs->reload();  // the resets are on disk before the first screen

  usePreferences(ProviderScope::app(), prefs);
  // The caret of a field left with the focus stops asking for frames after a while.
  new CaretRest(systemSimulationClock(), CaretRest::kRestMs, &view);
  auto rest = [&view, fontFiles, makeRoot, ready = root.ready] {
    const FontAssetsResult fonts = useDesignFonts(fontFiles.get());
    if (!fonts.missing.isEmpty() || fonts.interFamily != QLatin1String(kInterFamily)) {
      startupLog("fonts: " + QString::number(fonts.missing.size()) + " Inter files missing, text in \"" +
                 fonts.interFamily + "\"");
    }
    if (fonts.flagsFamily.isEmpty()) startupLog("fonts: no emoji font for the flags");
    else if (fonts.textFamily != QLatin1String(kTextFamily)) startupLog("fonts: some emoji stay outlines in \"" + fonts.textFamily + "\"");
    installRootView(*view.engine(), ProviderScope::app());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    if (makeRoot) {
      makeRoot([ready] {
        startupLog("runApp done");
        if (ready) ready();
      });
      return;
    }
    view.setSource(kRootViewUrl);
    startupLog("runApp done");
    if (ready) ready();
  };
  if (!root.inSteps) {
    rest();
    return true;
  }
  // The UI thread waits for the fonts in its event loop, where the compilation's requests come
  // in: it asks this thread to set up the engine's part of each plug-in it loads beyond those
  // loaded above.
  inBackground<bool>(
      &view,
      [fontFiles] {
        fontFiles.wait();
        return true;
      },
      [rest, ready = root.ready](bool) { guardedStep(rest, ready); });
  return true;
}

bool runWithHandover(QQuickView& view, RootViewStart root) {
  return runStartSequence(view, nullptr, std::move(root));
}

void appMain(QQuickView& view, std::function<void()> rootReady) {
  startupLog("main start, exe " + QCoreApplication::applicationFilePath() + ", profile \"" +
             appProfile() + "\"");
  installFrameworkErrorHandler();
  // The host's reaction runs once, whichever way the start ends.
  auto once = std::make_shared<std::function<void()>>(std::move(rootReady));
  auto ready = [once] {
    if (auto f = std::exchange(*once, nullptr)) f();
  };
  const bool inSteps = static_cast<bool>(*once);
  bool started = false;
  guardedStep([&] { started = runWithHandover(view, {inSteps, ready}); }, ready);
  if (!started) ready();
}

}  // namespace orlind::app
