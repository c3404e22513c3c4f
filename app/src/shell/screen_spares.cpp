#include "shell/screen_spares.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <functional>

#include "shell/window_input.h"
#include "shell/window_rest.h"

namespace orlind::app {

// The making of one spare, in the engine's incubation slices.
class ScreenSpares::Making : public QQmlIncubator {
 public:
  Making(QSizeF size, QQuickItem* holder, std::function<void(QQmlIncubator::Status)> done)
      : QQmlIncubator(QQmlIncubator::Asynchronous),
        _size(size),
        _holder(holder),
        _done(std::move(done)) {}

 protected:
  // Hidden from the start, at the size it will most likely be shown at and in the window it
  // will show in, so that its bindings and layout run once for that size and its items meet the
  // window as they are made (a page brought into a window later tells each of its items then).
  void setInitialState(QObject* object) override {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) return;
    item->setVisible(false);
    if (!_size.isEmpty()) item->setSize(_size);
    if (_holder) item->setParentItem(_holder);
  }
  void statusChanged(Status s) override {
    if (s == Ready || s == Error) _done(s);
  }

 private:
  QSizeF _size;
  QPointer<QQuickItem> _holder;
  std::function<void(QQmlIncubator::Status)> _done;
};

struct ScreenSpares::Screen {
  struct Offer {
    QPointer<QQmlComponent> component;
    QPointer<QQuickWindow> window;
    QPointer<QObject> owner;
  };
  QUrl url;
  QList<Offer> offers;
  std::unique_ptr<Making> making;
  // A making that reported its end, kept until the next making or the offer's end (it is not
  // deleted from inside its own report).
  std::unique_ptr<Making> finished;
  QPointer<QQuickItem> spare;
  // The spare's own context, made for it alone. It goes just before the page, as a loader's
  // does before its page: the page's bindings stop first and never run on a half-gone page.
  QPointer<QQmlContext> context;
  QObject* spareOwner = nullptr;              // the offer the spare was made for (compared only)
  QSizeF size;                                // of the host that took the last one
  QTimer wait;                                // the least wait before the next making
  WindowRest rest{kIdleMs, kMostIdleWaitMs};  // then the window's rest
  WindowInput input;                          // or, before anyone used the window, its first input
  bool failed = false;

  Offer* live() {
    for (Offer& o : offers) {
      if (o.owner && o.component && o.window) return &o;
    }
    return nullptr;
  }
};

ScreenSpares::ScreenSpares(QQmlEngine& engine) : QObject(&engine), _engine(engine) {
  setObjectName(QStringLiteral("screen-spares"));
}

ScreenSpares::~ScreenSpares() {
  // Every offer's owner lives in the engine's objects and takes its spare with it before the
  // engine goes; what might be left is not deleted once the engine is half gone.
  for (Screen* s : std::as_const(_screens)) {
    (void)s->making.release();
    (void)s->finished.release();
    delete s;
  }
}

ScreenSpares& ScreenSpares::of(QQmlEngine& engine) {
  if (auto* found = engine.findChild<ScreenSpares*>(QString(), Qt::FindDirectChildrenOnly))
    return *found;
  return *new ScreenSpares(engine);
}

ScreenSpares* ScreenSpares::create(QQmlEngine* qml, QJSEngine*) {
  ScreenSpares& spares = of(*qml);
  QJSEngine::setObjectOwnership(&spares, QJSEngine::CppOwnership);
  return &spares;
}

ScreenSpares::Screen& ScreenSpares::screen(const QUrl& url) {
  Screen*& s = _screens[url];
  if (!s) {
    s = new Screen;
    s->url = url;
    s->wait.setSingleShot(true);
    Screen* raw = s;
    connect(&s->wait, &QTimer::timeout, this, [this, raw] {
      Screen::Offer* o = raw->live();
      if (!o) return;
      // Until someone uses the window no chat can open: the spare waits for the first input, and
      // is made at once then, while the pointer is still on its way to a row.
      if (!WindowInput::hadInput(o->window)) {
        raw->input.start(o->window, [this, raw] { make(*raw); });
        return;
      }
      raw->rest.start(o->window, [this, raw] { make(*raw); });
    });
  }
  return *s;
}

void ScreenSpares::offer(QQmlComponent* component, QQuickWindow* window, QObject* owner) {
  if (!component || !window || !owner) return;
  Screen& s = screen(component->url());
  for (const Screen::Offer& o : s.offers) {
    if (o.owner == owner) return;
  }
  s.offers << Screen::Offer{component, window, owner};
  const QUrl url = s.url;
  connect(owner, &QObject::destroyed, this, [this, url, owner] { ownerGone(url, owner); });
  schedule(s, 0);
}

void ScreenSpares::schedule(Screen& s, int waitMs) {
  if (s.failed || s.spare || s.making || s.wait.isActive() || s.rest.waiting() ||
      s.input.waiting() || !s.live())
    return;
  s.wait.start(waitMs);
}

void ScreenSpares::make(Screen& s) {
  Screen::Offer* o = s.live();
  if (!o || s.spare || s.making) return;
  QQmlComponent* component = o->component;
  if (component->isLoading()) {
    connect(
        component, &QQmlComponent::statusChanged, this, [this, &s] { schedule(s, 0); },
        Qt::SingleShotConnection);
    return;
  }
  if (!component->isReady()) {
    s.failed = true;
    return;
  }
  s.finished.reset();
  const QSizeF size = s.size.isEmpty() ? QSizeF(o->window->size()) : s.size;
  s.spareOwner = o->owner;
  QQmlContext* parent =
      component->creationContext() ? component->creationContext() : _engine.rootContext();
  s.context = new QQmlContext(parent);
  s.making =
      std::make_unique<Making>(size, holderIn(o->window), [this, &s](QQmlIncubator::Status status) {
        if (status == QQmlIncubator::Ready) return made(s, s.making->object());
        for (const QQmlError& e : s.making->errors()) qWarning().noquote() << e.toString();
        s.failed = true;
        delete s.context.data();
        finish(s);
      });
  component->create(*s.making, s.context);
}

QQuickItem* ScreenSpares::holderIn(QQuickWindow* window) {
  QQuickItem* root = window ? window->contentItem() : nullptr;
  if (!root) return nullptr;
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == QLatin1String("screen-spares")) return child;
  }
  auto* holder = new QQuickItem(root);
  holder->setObjectName(QStringLiteral("screen-spares"));
  holder->setFlag(QQuickItem::ItemIsFocusScope);
  holder->setVisible(false);
  return holder;
}

void ScreenSpares::made(Screen& s, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  // The incubator is done with it: the object is the spare's from here on.
  finish(s);
  if (!item) {
    delete object;
    delete s.context.data();
    s.failed = true;
    return;
  }
  s.spare = item;
  emit spareReady(s.url);
}

void ScreenSpares::finish(Screen& s) {
  s.finished = std::move(s.making);
}

void ScreenSpares::dropSpare(Screen& s) {
  s.wait.stop();
  s.rest.stop();
  s.input.stop();
  if (s.making) {
    s.making->clear();
    s.making.reset();
  }
  s.finished.reset();
  QQuickItem* spare = s.spare;
  s.spare = nullptr;
  s.spareOwner = nullptr;
  delete s.context.data();
  delete spare;
}

void ScreenSpares::ownerGone(const QUrl& url, QObject* owner) {
  auto it = _screens.find(url);
  if (it == _screens.end()) return;
  Screen& s = **it;
  s.offers.removeIf([owner](const Screen::Offer& o) { return o.owner == owner || !o.owner; });
  // The spare (or its making) was this offer's: it goes with it, and the next offer makes one.
  if (s.spareOwner == owner || !s.live()) {
    dropSpare(s);
    schedule(s, 0);
  }
}

QQuickItem* ScreenSpares::take(const QUrl& url, QQuickItem* host) {
  auto it = _screens.find(url);
  if (!host || it == _screens.end() || !(*it)->spare) return nullptr;
  Screen& s = **it;
  QQuickItem* page = s.spare;
  QQmlContext* context = s.context;
  s.spare = nullptr;
  s.context = nullptr;
  s.spareOwner = nullptr;
  // The host's children go in the order they came: the context before the page.
  if (context) context->setParent(host);
  page->setParent(host);
  page->setParentItem(host);
  page->setVisible(true);
  _taken.removeIf([](const Taken& t) { return !t.page; });
  _taken << Taken{page, context};
  if (!host->size().isEmpty()) s.size = host->size();
  schedule(s, kAgainMs);
  return page;
}

void ScreenSpares::expectSize(const QUrl& url, const QSizeF& size) {
  if (url.isValid() && !size.isEmpty()) screen(url).size = size;
}

void ScreenSpares::discard(QQuickItem* page) {
  for (qsizetype i = 0; page && i < _taken.size(); ++i) {
    if (_taken[i].page != page) continue;
    const Taken t = _taken.takeAt(i);
    return release(page, t.context);
  }
}

void ScreenSpares::release(QQuickItem* page, QQmlContext* context) {
  // As a loader lets its page go: out of the window, its bindings stopped, deleted once the
  // caller is done with it.
  page->setParentItem(nullptr);
  page->setVisible(false);
  delete context;
  page->deleteLater();
}

bool ScreenSpares::holds(const QUrl& url) const {
  return spareOf(url) != nullptr;
}

QQuickItem* ScreenSpares::spareOf(const QUrl& url) const {
  auto it = _screens.constFind(url);
  return it == _screens.constEnd() ? nullptr : (*it)->spare.data();
}

}  // namespace orlind::app
