#pragma once

// What a QML singleton of holders (AppWide, AppState) shares: each of its properties is the
// holder the anchor's scope has made, and its signal follows that holder's making and
// disposal, and every signal the change of the scope.

#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <vector>

#include "shell/state/scope_anchor.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

// The holder of `p` if the scope now exposed to the anchor's engine made it; never makes one.
template <class T>
T* madeHolder(const QPointer<ScopeAnchor>& anchor, const Provider<T>& p) {
  return madeHolder(anchor ? anchor->scope() : nullptr, p);
}

// The signal of `Owner` that tells of one provider's holder.
template <class Owner>
struct HolderSignal {
  ProviderKey provider;
  void (Owner::*signal)();
};

// Emits the signal of `owner` whose provider's holder the anchor reports made or dropped,
// and all of them when the anchor's scope changes. `table` lists them: built on first
// use, since the providers are other files' statics.
template <class Owner>
void followHolders(ScopeAnchor& anchor, Owner* owner, const std::vector<HolderSignal<Owner>>& (*table)()) {
  QObject::connect(&anchor, &ScopeAnchor::holderChanged, owner, [owner, table](ProviderKey provider) {
    for (const HolderSignal<Owner>& s : table()) {
      if (s.provider == provider) emit(owner->*s.signal)();
    }
  });
  QObject::connect(&anchor, &ScopeAnchor::scopeChanged, owner, [owner, table] {
    for (const HolderSignal<Owner>& s : table()) emit(owner->*s.signal)();
  });
}

// The instance of `Owner` for one QML engine, over the scope exposed to it (its singleton's
// `create`). The engine owns it: it goes with the engine, not with the scope.
template <class Owner>
Owner* engineHolders(QQmlEngine& engine) {
  auto* owner = new Owner(ScopeAnchor::of(engine));
  QJSEngine::setObjectOwnership(owner, QJSEngine::JavaScriptOwnership);
  return owner;
}

}  // namespace orlind::app
