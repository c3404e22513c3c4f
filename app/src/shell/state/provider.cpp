#include "shell/state/provider.h"

#include <QQmlEngine>

#include "shell/state/scope_anchor.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

namespace {

ScopeAnchor* anchorOf(const QQmlEngine* engine) {
  return engine ? engine->findChild<ScopeAnchor*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

ScopeAnchor::ScopeAnchor(QQmlEngine& engine) : QObject(&engine) {}

ScopeAnchor& ScopeAnchor::of(QQmlEngine& engine) {
  if (ScopeAnchor* anchor = anchorOf(&engine)) return *anchor;
  return *new ScopeAnchor(engine);
}

ProviderScope* scopeOf(const QObject* object) {
  if (!object) return nullptr;
  const QQmlEngine* engine = qobject_cast<const QQmlEngine*>(object);
  if (!engine) engine = qmlEngine(object);
  ScopeAnchor* anchor = anchorOf(engine);
  return anchor ? anchor->scope() : nullptr;
}

ProviderScope::~ProviderScope() {
  disposeAll();
  // The engine may outlive the scope: its anchor stays, with no scope.
  if (_anchor) _anchor->_scope = nullptr;
}

ProviderScope& ProviderScope::app() {
  static ProviderScope scope;
  return scope;
}

void ProviderScope::publish(ProviderKey key, const char* name, std::unique_ptr<QObject> object,
                            bool autoDispose) {
  object->setObjectName(QString::fromLatin1(name));
  _holders.insert_or_assign(
      key, Entry{std::unique_ptr<QObject, Drop>(object.release()), autoDispose, 0});
  _made.push_back(key);
  _order.emplace_back(name);
  announce(key);
}

void ProviderScope::publishLent(ProviderKey key, const char* name, QObject* holder) {
  if (!_lentWatch) _lentWatch = std::make_unique<QObject>();
  _holders.insert_or_assign(key,
                            Entry{std::unique_ptr<QObject, Drop>(holder, Drop{true}), false, 0});
  _made.push_back(key);
  _order.emplace_back(name);
  QObject::connect(holder, &QObject::destroyed, _lentWatch.get(), [this, key, holder] {
    auto it = _holders.find(key);
    if (it != _holders.end() && it->second.object.get() == holder) dispose(key);
  });
  announce(key);
}

void ProviderScope::announce(ProviderKey key) {
  if (_anchor) emit _anchor->holderChanged(key);
}

void ProviderScope::exposeTo(QQmlEngine& engine) {
  ScopeAnchor& anchor = ScopeAnchor::of(engine);
  if (_anchor == &anchor && anchor._scope == this) return;
  // A scope is exposed to one engine, and an engine has one scope: this one leaves the
  // engine it was on, and the engine's former scope leaves it.
  if (_anchor && _anchor != &anchor) {
    _anchor->_scope = nullptr;
    emit _anchor->scopeChanged();
  }
  if (anchor._scope && anchor._scope != this) anchor._scope->_anchor = nullptr;
  anchor._scope = this;
  _anchor = &anchor;
  emit anchor.scopeChanged();
}

ScopeAnchor* ProviderScope::anchor() const { return _anchor.data(); }

void ProviderScope::dispose(ProviderKey key) {
  auto it = _holders.find(key);
  if (it == _holders.end()) return;
  // Out of the scope, then announced, then gone: what is told of its going no longer
  // finds it, and drops it while it still exists.
  auto object = std::move(it->second.object);
  _holders.erase(it);
  announce(key);
}

void ProviderScope::disposeAll() {
  // Newest first, so a holder goes before the holders it was built from.
  for (auto it = _made.rbegin(); it != _made.rend(); ++it) {
    auto h = _holders.find(*it);
    if (h == _holders.end()) continue;
    auto object = std::move(h->second.object);
    _holders.erase(h);
  }
  _made.clear();
  _order.clear();
  _holders.clear();
}

void ProviderScope::keep(ProviderKey key) {
  if (auto it = _holders.find(key); it != _holders.end()) ++it->second.keepers;
}

void ProviderScope::release(ProviderKey key) {
  if (auto it = _holders.find(key); it != _holders.end() && it->second.keepers > 0) {
    --it->second.keepers;
  }
}

void ProviderScope::disposeUnused() {
  // Newest first, as disposeAll; over a copy, since what hears of a holder's going may
  // make another.
  const std::vector<ProviderKey> made = _made;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    auto h = _holders.find(*it);
    if (h != _holders.end() && h->second.autoDispose && h->second.keepers == 0) dispose(*it);
  }
}

}  // namespace orlind::app
