#pragma once

// Background mode: whether a platform service may keep the messenger
// connected while the app is not in front. This desktop has no such service,
// so its platform reports unsupported and the rules below leave it idle.

#include <QString>
#include <optional>

#include "shell/platform_facts.h"

namespace orlind::app {

// The build setting of the distribution: trimmed and case-blind; anything
// unknown is the site build.
AppDistribution appDistributionFrom(const QString& setting);
// Store builds may not keep a permanent connection alive.
bool keepAliveAvailable(AppDistribution d);

struct BackgroundInfo {
  bool restricted = false;  // the platform restricts background work
  bool batteryExempt = true;
  bool other = false;
};

class BackgroundPlatform {
 public:
  virtual ~BackgroundPlatform() = default;
  virtual bool supported() const = 0;
  virtual void start(const QString& channel, const QString& text, const QString& title) = 0;
  virtual void stop() = 0;
  virtual BackgroundInfo info() const = 0;
  virtual void requestBatteryExemption() = 0;
};

class NoBackgroundPlatform final : public BackgroundPlatform {
 public:
  bool supported() const override { return false; }
  void start(const QString&, const QString&, const QString&) override {}
  void stop() override {}
  BackgroundInfo info() const override { return {false, true, false}; }
  void requestBatteryExemption() override {}
};

// Whether background mode is on: none while the platform's answer is still
// awaited (`info` unset); an arrived-but-empty answer counts as off.
std::optional<bool> backgroundModeEnabled(bool supported, std::optional<bool> setting,
                                          const std::optional<std::optional<BackgroundInfo>>& info);

enum class BackgroundServiceStep { nothing, start, stop };
// What the background service does for these inputs.
BackgroundServiceStep backgroundServiceStep(bool supported, bool keepAlive, std::optional<bool> enabled,
                                            bool signedIn);

}  // namespace orlind::app
