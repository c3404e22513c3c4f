#pragma once

// The host's update services, and the desktop's answer to them. A phone host
// installs packages through its own channel; this desktop has no such channel,
// so `DesktopUpdatePlatform` answers as a channel nobody serves: the questions
// answer "no" or nothing, and every install call fails with `kNoInstaller`.

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

namespace orlind::app {

// The failure of a host call nobody answers.
inline constexpr const char* kNoInstaller = "MissingPluginException(no update channel on this desktop)";

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;
  virtual std::expected<bool, QString> canInstall() = 0;
  virtual std::expected<void, QString> install(const QString& path) = 0;
  // Every failure counts as false.
  virtual bool canSilentInstall() = 0;
  virtual std::expected<void, QString> installSilently(const QString& path, bool interactive) = 0;
  virtual std::expected<void, QString> openInstallSettings() = 0;
  // The installed package's file, nothing when unknown.
  virtual std::optional<QString> installedApkPath() = 0;
};

class DesktopUpdatePlatform : public UpdatePlatform {
 public:
  std::expected<bool, QString> canInstall() override { return std::unexpected(QString::fromLatin1(kNoInstaller)); }
  std::expected<void, QString> install(const QString&) override {
    return std::unexpected(QString::fromLatin1(kNoInstaller));
  }
  bool canSilentInstall() override { return false; }
  std::expected<void, QString> installSilently(const QString&, bool) override {
    return std::unexpected(QString::fromLatin1(kNoInstaller));
  }
  std::expected<void, QString> openInstallSettings() override {
    return std::unexpected(QString::fromLatin1(kNoInstaller));
  }
  std::optional<QString> installedApkPath() override { return std::nullopt; }
};

// Starts a downloaded desktop setup as its own detached process with "/S" and
// "/restart"; nothing waits for it. Only ever given a file the downloader verified.
using SetupRunner = std::function<std::expected<void, QString>(const QString& path)>;
std::expected<void, QString> runDetachedSetup(const QString& path);

// The folder the desktop setup is downloaded into: "orlind-update" in the user's
// own cache folder, next to the phone packages' "updates".
QString windowsUpdateFolder();

}  // namespace orlind::app
