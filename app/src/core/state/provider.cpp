#include "core/state/provider.h"

#include <QQmlEngine>

#include "core/state/scope_anchor.h"
#include "core/state/scope_of.h"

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

void ProviderScope::publish(const char* name, std::unique_ptr<QObject> object, bool autoDispose) {
  object->setObjectName(QString::fromLatin1(name));
  _holders.insert_or_assign(name, Entry{std::unique_ptr<QObject, Drop>(object.release()), autoDispose, 0});
  _order.emplace_back(name);
  announce(name);
}

void ProviderScope::publishLent(const char* name, QObject* holder) {
  if (!_lentWatch) _lentWatch = std::make_unique<QObject>();
  _holders.insert_or_assign(name, Entry{std::unique_ptr<QObject, Drop>(holder, Drop{true}), false, 0});
  _order.emplace_back(name);
  QObject::connect(holder, &QObject::destroyed, _lentWatch.get(), [this, name, holder] {
    auto it = _holders.find(name);
    if (it != _holders.end() && it->second.object.get() == holder) dispose(name);
  });
  announce(name);
}

void ProviderScope::announce(const char* name) {
  if (_anchor) emit _anchor->holderChanged(name);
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

void ProviderScope::dispose(const char* name) {
  auto it = _holders.find(name);
  if (it == _holders.end()) return;
  // Out of the scope, then announced, then gone: what is told of its going no longer
  // finds it, and drops it while it still exists.
  auto object = std::move(it->second.object);
  const std::string key = it->first;
  _holders.erase(it);
  announce(key.c_str());
}

void ProviderScope::disposeAll() {
  // Newest first, so a holder goes before the holders it was built from.
  for (auto it = _order.rbegin(); it != _order.rend(); ++it) {
    auto h = _holders.find(*it);
    if (h == _holders.end()) continue;
    auto object = std::move(h->second.object);
    _holders.erase(h);
  }
  _order.clear();
  _holders.clear();
}

void ProviderScope::keep(const char* name) {
  if (auto it = _holders.find(name); it != _holders.end()) ++it->second.keepers;
}

void ProviderScope::release(const char* name) {
  if (auto it = _holders.find(name); it != _holders.end() && it->second.keepers > 0) {
    --it->second.keepers;
  }
}

void ProviderScope::disposeUnused() {
  for (auto it = _holders.begin(); it != _holders.end();) {
    if (it->second.autoDispose && it->second.keepers == 0) {
      auto object = std::move(it->second.object);
      const std::string key = it->first;
      it = _holders.erase(it);
      announce(key.c_str());
    } else {
      ++it;
    }
  }
}

}  // namespace orlind::app
