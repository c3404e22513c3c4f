#pragma once

// Ties a scope to a QML engine: one per engine, its child, found by its type, so
// what QML creates reaches the scope's holders without a name. It announces every
// holder the scope makes or drops, and a scope exposed to the engine in place of
// another.

#include <QObject>

class QQmlEngine;

namespace orlind::app {

class ProviderScope;
// A provider's identity (ProviderKey in provider.h, which this light header does not include).
using ProviderKey = const void*;

class ScopeAnchor : public QObject {
  Q_OBJECT

 public:
  // The anchor of `engine`, made on first use (with no scope).
  static ScopeAnchor& of(QQmlEngine& engine);
  // The scope exposed to the engine; null before one is, or once it is gone.
  ProviderScope* scope() const { return _scope; }

 signals:
  // The holder of `provider` (Provider::key()) was made or dropped just now.
  void holderChanged(orlind::app::ProviderKey provider);
  // Another scope was exposed to the engine.
  void scopeChanged();

 private:
  friend class ProviderScope;
  explicit ScopeAnchor(QQmlEngine& engine);
  ProviderScope* _scope = nullptr;
};

}  // namespace orlind::app
