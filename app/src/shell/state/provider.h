#pragma once

// App-wide state holders.
//
// A holder is a QObject (a "notifier") that owns one piece of app state and
// announces changes with Qt signals; screens and other holders watch it. Each
// holder has a `Provider<T>` key: a namespace-scope constant with a name (ending
// in "Provider") and a factory. The scope keeps holders, overrides and its cycle
// guard under the provider's address, so a key finds only holders of its own type;
// the name is for diagnostics and `creationOrder()`. The scope creates a holder on
// first read and keeps it until it is disposed (auto-disposing holders are dropped
// by `disposeUnused`). Tests and the demo mode replace a holder's factory with
// `overrideWith` before it is first read.
//
// QML reaches the holders of the scope exposed to its engine (`ProviderScope::exposeTo`)
// through two typed singletons: `AppWide` for the app-wide holders
// (`AppWide.settings.themeMode`), `AppState` for those of the features (`AppState.callHost`).

#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlind::app {

class ProviderScope;
class ScopeAnchor;

// How a scope lets go of a holder: it deletes what it made, not what it was lent.
struct HolderDrop {
  bool lent = false;
  void operator()(QObject* object) const {
    if (!lent) delete object;
  }
};

// A provider's identity: its address. Providers are never copied (see Provider), so
// one key has one address for the life of the program.
using ProviderKey = const void*;

// Makes a Provider non-copyable while leaving it an aggregate: a copy would be a
// second key with its own holders.
struct ProviderIdentity {
  ProviderIdentity() = default;
  ProviderIdentity(const ProviderIdentity&) = delete;
  ProviderIdentity& operator=(const ProviderIdentity&) = delete;
};

template <class T>
struct Provider {
  const char* name;
  std::function<std::unique_ptr<T>(ProviderScope&)> create;
  bool autoDispose = false;
  [[no_unique_address]] ProviderIdentity identity{};

  ProviderKey key() const { return this; }
};

class ProviderScope {
 public:
  ProviderScope() = default;
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;
  ~ProviderScope();

  // The scope of the running app.
  static ProviderScope& app();

  template <class T>
  T& read(const Provider<T>& p) {
    const ProviderKey key = p.key();
    // Every entry under `key` was made by, or lent for, this very Provider<T>.
    if (auto it = _holders.find(key); it != _holders.end()) {
      return *static_cast<T*>(it->second.object.get());
    }
    if (!_creating.insert(key).second) {
      throw std::logic_error(std::string("cyclic provider ") + p.name);
    }
    std::unique_ptr<QObject> made;
    try {
      if (auto o = _overrides.find(key); o != _overrides.end()) {
        made = o->second(*this);
      } else {
        if (!p.create) throw std::logic_error("not implemented");
        made = p.create(*this);
      }
    } catch (...) {
      _creating.erase(key);
      throw;
    }
    _creating.erase(key);
    T* raw = static_cast<T*>(made.get());
    publish(key, p.name, std::move(made), p.autoDispose);
    return *raw;
  }

  template <class T>
  bool exists(const Provider<T>& p) const {
    return _holders.count(p.key()) != 0;
  }

  // Shows `holder`, which stays the caller's, as the holder of `p` in place of any other:
  // for tests and fixtures that build one themselves. It leaves the scope on dispose, with
  // the scope, or when it is destroyed.
  template <class T>
  void lend(const Provider<T>& p, T& holder) {
    dispose(p);
    publishLent(p.key(), p.name, &holder);
  }

  // Replaces the factory of `p`; a holder already created is rebuilt.
  template <class T>
  void overrideWith(const Provider<T>& p, std::function<std::unique_ptr<T>(ProviderScope&)> f) {
    _overrides[p.key()] = [f](ProviderScope& s) -> std::unique_ptr<QObject> { return f(s); };
    dispose(p);
  }

  // Gives the QML of `engine` this scope's holders, present and future; one scope per
  // engine, so a scope exposed to it later takes over.
  void exposeTo(QQmlEngine& engine);
  // The anchor on the engine this scope is exposed to, null before exposeTo.
  ScopeAnchor* anchor() const;

  template <class T>
  void dispose(const Provider<T>& p) {
    dispose(p.key());
  }
  void disposeAll();
  // Drops auto-disposing holders nobody keeps (see keep/release).
  void disposeUnused();
  template <class T>
  void keep(const Provider<T>& p) {
    keep(p.key());
  }
  template <class T>
  void release(const Provider<T>& p) {
    release(p.key());
  }
  // Names of the holders in the order they were made.
  const std::vector<std::string>& creationOrder() const { return _order; }

 private:
  using Drop = HolderDrop;
  struct Entry {
    std::unique_ptr<QObject, Drop> object;
    bool autoDispose = false;
    int keepers = 0;
  };
  void dispose(ProviderKey key);
  void keep(ProviderKey key);
  void release(ProviderKey key);
  void publish(ProviderKey key, const char* name, std::unique_ptr<QObject> object,
               bool autoDispose);
  void publishLent(ProviderKey key, const char* name, QObject* holder);
  void announce(ProviderKey key);

  std::map<ProviderKey, Entry> _holders;
  std::map<ProviderKey, std::function<std::unique_ptr<QObject>(ProviderScope&)>> _overrides;
  std::set<ProviderKey> _creating;
  std::vector<ProviderKey> _made;   // creation order, by key
  std::vector<std::string> _order;  // creation order, by name
  QPointer<ScopeAnchor> _anchor;
  // The context of the connections that drop lent holders when they go.
  std::unique_ptr<QObject> _lentWatch;
};

// Async values: loading, data or error. A reload keeps the previous value so
// screens show it while new data comes.
template <class T>
struct AsyncValue {
  enum class State { Loading, Data, Error };
  State state = State::Loading;
  std::optional<T> value;
  QString error;

  static AsyncValue loading() { return {}; }
  static AsyncValue data(T v) { return {State::Data, std::move(v), {}}; }
  AsyncValue reloading() const { return {State::Loading, value, {}}; }
  AsyncValue failed(QString e) const { return {State::Error, value, std::move(e)}; }
  bool isLoading() const { return state == State::Loading; }
  bool hasValue() const { return value.has_value(); }
};

// Guards async work of a holder that may be rebuilt: a result is applied only
// when it belongs to the latest started load.
class Generation {
 public:
  quint64 next() { return ++_current; }
  bool isCurrent(quint64 token) const { return token == _current; }

 private:
  quint64 _current = 0;
};

}  // namespace orlind::app
