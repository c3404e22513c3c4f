#include "core/state/provider.h"

namespace orlind::app {

ProviderScope::~ProviderScope() { disposeAll(); }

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
  _context = context;
  if (!context) return;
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
