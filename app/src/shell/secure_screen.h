#pragma once

// Capture protection and the overlay guard. Sensitive screens hold a demand
// while they are shown; the platform protection is on while any demand is
// held (or always, when the person chose to block screenshots). This desktop
// cannot keep a window out of captures nor see other windows over it, so its
// platforms do nothing and every tap is allowed; the counting runs the same.

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace orlind::app {

class SecureScreenPlatform {
 public:
  virtual ~SecureScreenPlatform() = default;
  virtual void setSecure(bool on) = 0;
};
class NoopSecureScreenPlatform final : public SecureScreenPlatform {
 public:
  void setSecure(bool) override {}
};

// A release acts once, however often it is called.
using Release = std::function<void()>;

// A demand held from QML: `release` gives it back, as does the hold's end.
class DemandHold : public QObject {
  Q_OBJECT
 public:
  explicit DemandHold(Release release, QObject* parent = nullptr) : QObject(parent), _release(std::move(release)) {}
  ~DemandHold() override { release(); }
  Q_INVOKABLE void release() {
    if (_release) _release();
  }

 private:
  Release _release;
};

class SecureDemand : public QObject {
  Q_OBJECT
 public:
  explicit SecureDemand(std::shared_ptr<SecureScreenPlatform> platform, QObject* parent = nullptr);
  Release acquire();
  // For views (SecureScope): a hold owned by the caller.
  Q_INVOKABLE QObject* hold() { return new DemandHold(acquire()); }
  void setAlways(bool always);
  int count() const { return _count; }
  std::optional<bool> applied() const { return _applied; }
 signals:
  void changed();

 private:
  void apply();
  std::shared_ptr<SecureScreenPlatform> _platform;
  int _count = 0;
  bool _always = false;
  std::optional<bool> _applied;
};

enum class OverlayTouch { clear, obscuredSoft, obscured };

class OverlayGuardPlatform {
 public:
  virtual ~OverlayGuardPlatform() = default;
  virtual void lastTouch(std::function<void(OverlayTouch)> done) = 0;
  virtual void setHideOverlays(bool on) = 0;
};
class NoopOverlayGuardPlatform final : public OverlayGuardPlatform {
 public:
  void lastTouch(std::function<void(OverlayTouch)> done) override { done(OverlayTouch::clear); }
  void setHideOverlays(bool) override {}
};

class OverlayHideDemand {
 public:
  explicit OverlayHideDemand(std::shared_ptr<OverlayGuardPlatform> platform)
      : _state(std::make_shared<State>(State{std::move(platform), 0, std::nullopt})) {}
  // The release outlives the demand safely: once it is gone, it does nothing.
  Release acquire();
  int count() const { return _state->count; }

 private:
  struct State {
    std::shared_ptr<OverlayGuardPlatform> platform;
    int count = 0;
    std::optional<bool> applied;
  };
  static void apply(State& s);
  std::shared_ptr<State> _state;
};

// A soft-obscured confirm tap passes when it repeats within 5 s of a warned one.
class OverlaySoftGate {
 public:
  explicit OverlaySoftGate(std::function<QDateTime()> clock = {});
  bool allow();

 private:
  std::function<QDateTime()> _clock;
  std::optional<QDateTime> _warnedAt;
};

}  // namespace orlind::app
