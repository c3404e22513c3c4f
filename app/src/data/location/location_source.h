#pragma once

// The app's door to the device position: one-off positions for a shared
// location and a stream of positions for a live location.

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell/state/provider.h"

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace orlind::app {

// One position: degrees, and the accuracy in metres as the platform reports it.
struct Fix {
  double lat = 0;
  double lon = 0;
  double accuracyM = 0;
  bool operator==(const Fix&) const = default;
};

enum class LocationAvailability { Ok, Off, Denied };
// "LocationAvailability.ok", ".off" or ".denied".
QString availabilityName(LocationAvailability a);

// A running stream of positions; deleting it stops the stream.
class PositionStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void fix(const orlind::app::Fix& fix);
  void failed(const QString& error);
};

class LocationSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  using CurrentReply = std::function<void(std::expected<std::optional<Fix>, QString>)>;

  // The state without asking the person.
  virtual LocationAvailability access() = 0;
  // As access, asking for permission once where the platform asks and it is not decided.
  virtual LocationAvailability ensureAccess() = 0;
  // The current position, or after its time limit the last known one, or none.
  // Other failures are the error. Answers on a later turn of the event loop.
  virtual void current(CurrentReply done) = 0;
  // Positions after moves of at least 10 m. The notice texts are for platforms
  // that show one while tracking; this desktop does not.
  virtual std::unique_ptr<PositionStream> track(const QString& noticeText, const QString& noticeTitle) = 0;
  // The app's own settings page (true) or the system's location settings (false).
  virtual void openSettings(bool appOwn, std::function<void()> done) = 0;
};

// The platform's positioning through Qt Positioning (GeoClue on Linux where the
// system has it). Without any position service, access answers off; a request the
// service refuses for want of permission turns access to denied, and one it cannot
// serve at all to off, so the sheet then says why.
class PlatformLocationSource : public LocationSource {
  Q_OBJECT
 public:
  using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
  using SettingsOpener = std::function<void(bool appOwn)>;
  static constexpr int kCurrentTimeoutMs = 15'000;
  static constexpr double kDistanceFilterM = 10;

  // `make` answers a new platform source or null when there is none; the default
  // is Qt's default source. `opener` opens the settings asked for.
  explicit PlatformLocationSource(SourceFactory make = {}, SettingsOpener opener = {},
                                  QObject* parent = nullptr);
  ~PlatformLocationSource() override;

  LocationAvailability access() override;
  LocationAvailability ensureAccess() override { return access(); }
  void current(CurrentReply done) override;
  std::unique_ptr<PositionStream> track(const QString& noticeText, const QString& noticeTitle) override;
  void openSettings(bool appOwn, std::function<void()> done) override;

  // A platform position as a fix: none when it is not a place on Earth; an
  // accuracy that is missing, negative or not a number reads as 0.
  static std::optional<Fix> fixOf(const QGeoPositionInfo& info);
  // For tests: a shorter time limit of `current`.
  void setCurrentTimeoutMs(int ms) { _timeoutMs = ms; }

 private:
  QGeoPositionInfoSource* probe();
  void learn(int error);

  SourceFactory _make;
  SettingsOpener _opener;
  QGeoPositionInfoSource* _probe = nullptr;
  bool _probed = false;
  std::optional<LocationAvailability> _learned;
  int _timeoutMs = kCurrentTimeoutMs;
};

// The location source of the app.
class LocationSourceHolder : public QObject {
  Q_OBJECT
 public:
  explicit LocationSourceHolder(std::unique_ptr<LocationSource> source, QObject* parent = nullptr)
      : QObject(parent), _source(std::move(source)) {}
  LocationSource& source() const { return *_source; }

 private:
  std::unique_ptr<LocationSource> _source;
};

extern const Provider<LocationSourceHolder> locationSourceProvider;

}  // namespace orlind::app
