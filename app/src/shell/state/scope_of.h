#pragma once

// The one way C++ objects that QML creates reach the app's holders: the scope
// exposed to their engine, and a holder in it through its typed key.
//
//   if (auto* groups = holderOf(this, groupServicesProvider)) attach(*groups);
//
// No holder is found by its name: the key is the provider definition itself.

#include <QObject>

#include "shell/state/provider.h"

namespace orlind::app {

// The scope exposed (ProviderScope::exposeTo) to the QML engine of `object`, a
// QML-made object or the engine itself; null outside QML or without a scope.
ProviderScope* scopeOf(const QObject* object);

// The holder of `p` if `scope` made it; never makes one.
template <class T>
T* madeHolder(ProviderScope* scope, const Provider<T>& p) {
  return scope && scope->exists(p) ? &scope->read(p) : nullptr;
}

// The holder of `p` in that scope if the scope made it; never makes one.
template <class T>
T* holderOf(const QObject* object, const Provider<T>& p) {
  return madeHolder(scopeOf(object), p);
}

}  // namespace orlind::app
