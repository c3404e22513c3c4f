#include "core/state/provider.h"

#include <QQmlEngine>

#include "core/state/scope_of.h"

namespace orlind::app {

namespace {

// Ties a scope to the QML engine it was exposed to: a child of the engine, found
// by its type, so what QML creates reaches its holders without a name.
class ScopeAnchor : public QObject {
  Q_OBJECT

 public:
  ScopeAnchor(ProviderScope* scope, QObject* engine) : QObject(engine), scope(scope) {}
  ProviderScope* const scope;
};

ScopeAnchor* anchorOf(const QQmlEngine* engine) {
  return engine ? engine->findChild<ScopeAnchor*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Drops the anchor of `scope` from the engine of `context`, if it is there.
void unanchor(const ProviderScope* scope, QQmlContext* context) {
  ScopeAnchor* anchor = context ? anchorOf(context->engine()) : nullptr;
  if (anchor && anchor->scope == scope) delete anchor;
}

}  // namespace

ProviderScope* scopeOf(const QObject* object) {
  if (!object) return nullptr;
  const QQmlEngine* engine = qobject_cast<const QQmlEngine*>(object);
  if (!engine) engine = qmlEngine(object);
  ScopeAnchor* anchor = anchorOf(engine);
  return anchor ? anchor->scope : nullptr;
}

ProviderScope::~ProviderScope() {
  disposeAll();
  unanchor(this, _context);
}

ProviderScope& ProviderScope::app() {
  static ProviderScope scope;
  return scope;
}

void ProviderScope::publish(const char* name, std::unique_ptr<QObject> object, bool autoDispose) {
  object->setObjectName(QString::fromLatin1(name));
  QObject* raw = object.get();
  _holders[name] = Entry{std::move(object), autoDispose, 0};
  _order.emplace_back(name);
  if (_context) _context->setContextProperty(QString::fromLatin1(name), raw);
}

void ProviderScope::exposeTo(QQmlContext* context) {
  unanchor(this, _context);
  _context = context;
  if (!context) return;
  if (QQmlEngine* engine = context->engine()) {
    // One scope per engine: a scope exposed to it later takes over.
    delete anchorOf(engine);
    new ScopeAnchor(this, engine);
  }
  for (auto& [name, entry] : _holders) {
    context->setContextProperty(QString::fromStdString(name), entry.object.get());
  }
}

void ProviderScope::dispose(const char* name) {
  auto it = _holders.find(name);
  if (it == _holders.end()) return;
  auto object = std::move(it->second.object);
  _holders.erase(it);
  if (_context) _context->setContextProperty(QString::fromLatin1(name), nullptr);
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
      if (_context) _context->setContextProperty(QString::fromStdString(it->first), nullptr);
      it = _holders.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orlind::app

#include "provider.moc"
