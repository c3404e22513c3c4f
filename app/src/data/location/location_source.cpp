/*
 * Reports whether positions are available, fetches single positions and streams continuous ones
 * through Qt Positioning. Availability and single requests share one source, made on first use,
 * and access or service errors from it are remembered for later availability answers. Each stream
 * gets a source of its own, so stopping it does not disturb a single request. Raw positions become
 * fixes in one place, which turns away invalid coordinates. Replies to callers are queued, so they
 * run on a later turn of the event loop.
 */
#include "data/location/location_source.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>

namespace orlind::app {

QString availabilityName(LocationAvailability a) {
  switch (a) {
    case LocationAvailability::Ok: return QStringLiteral("LocationAvailability.ok");
    case LocationAvailability::Off: return QStringLiteral("LocationAvailability.off");
    case LocationAvailability::Denied: return QStringLiteral("LocationAvailability.denied");
  }
  return {};
}

namespace {

// createDefaultSource is overloaded, so its bare name could not initialise a SourceFactory; this
// wrapper picks the overload.
QGeoPositionInfoSource* defaultSource(QObject* parent) {
  return QGeoPositionInfoSource::createDefaultSource(parent);
}

QString errorText(QGeoPositionInfoSource::Error e) {
  switch (e) {
    case QGeoPositionInfoSource::AccessError: return QStringLiteral("no access to the location");
    case QGeoPositionInfoSource::ClosedError: return QStringLiteral("the location service closed");
    case QGeoPositionInfoSource::UpdateTimeoutError: return QStringLiteral("no position in time");
    case QGeoPositionInfoSource::UnknownSourceError: return QStringLiteral("the location service failed");
    case QGeoPositionInfoSource::NoError: break;
  }
  return QStringLiteral("the location service failed");
}

// One platform source's positions, filtered to valid places at least 10 m apart.
class PlatformStream : public PositionStream {
 public:
  explicit PlatformStream(QGeoPositionInfoSource* source) : _source(source) {
    // track() makes the source without a parent; from here the stream owns it.
    _source->setParent(this);
    _source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    connect(_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
      const auto f = PlatformLocationSource::fixOf(info);
      if (!f) return;
      // Measured from the last fix sent, not the last received, so slow movement adds up. At 0, 6
      // and 12 m along a line, 0 is sent, 6 is dropped and 12 is sent. Exactly 10 m passes, and so
      // does the first fix, as there is nothing to compare it with.
      if (_last && QGeoCoordinate(_last->lat, _last->lon).distanceTo(QGeoCoordinate(f->lat, f->lon)) <
                       PlatformLocationSource::kDistanceFilterM) {
        return;
      }
      _last = f;
      emit fix(*f);
    });
    connect(_source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error e) { emit failed(errorText(e)); });
    // On the next turn: a source may report at once, before the caller has connected.
    QMetaObject::invokeMethod(
        this, [this] { _source->startUpdates(); }, Qt::QueuedConnection);
  }
  // The source is a child and is deleted only in the QObject base destructor, so it is still alive
  // here.
  ~PlatformStream() override { _source->stopUpdates(); }

 private:
  QGeoPositionInfoSource* _source;
  std::optional<Fix> _last;
};

// A stream that never delivers: there is no position service.
class SilentStream : public PositionStream {};

}  // namespace

PlatformLocationSource::PlatformLocationSource(SourceFactory make, SettingsOpener opener, QObject* parent)
    : LocationSource(parent),
      _make(make ? std::move(make) : SourceFactory(defaultSource)),
      _opener(std::move(opener)) {}

PlatformLocationSource::~PlatformLocationSource() = default;

std::optional<Fix> PlatformLocationSource::fixOf(const QGeoPositionInfo& info) {
  if (!info.isValid()) return std::nullopt;
  const QGeoCoordinate c = info.coordinate();
  const double lat = c.latitude();
  const double lon = c.longitude();
  // The limits themselves are valid: latitude 90 passes, 90.5 does not. The finite checks are
  // needed because NaN compares false with everything and would slip through the range tests.
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) {
    return std::nullopt;
  }
  double accuracy = 0;
  if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
    accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    if (!std::isfinite(accuracy) || accuracy < 0) accuracy = 0;
  }
  return Fix{lat, lon, accuracy};
}

QGeoPositionInfoSource* PlatformLocationSource::probe() {
  // A separate flag, because a null `_probe` is also an answer: when the factory has no source, it
  // is not asked again.
  if (!_probed) {
    _probed = true;
    _probe = _make(this);
    if (_probe) {
      connect(_probe, &QGeoPositionInfoSource::errorOccurred, this,
              [this](QGeoPositionInfoSource::Error e) { learn(e); });
    }
  }
  return _probe;
}

// Takes an int because the header only forward-declares the source class, and a nested enum of an
// incomplete class cannot be named there. Other errors, such as a timeout, leave what was learned
// as it is.
void PlatformLocationSource::learn(int error) {
  if (error == QGeoPositionInfoSource::AccessError) _learned = LocationAvailability::Denied;
  if (error == QGeoPositionInfoSource::ClosedError) _learned = LocationAvailability::Off;
}

LocationAvailability PlatformLocationSource::access() {
  QGeoPositionInfoSource* s = probe();
  if (!s || s->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
    return LocationAvailability::Off;
  }
  // What an error signal told earlier goes before the source's present error, which may have
  // changed since.
  if (_learned) return *_learned;
  if (s->error() == QGeoPositionInfoSource::AccessError) return LocationAvailability::Denied;
  if (s->error() == QGeoPositionInfoSource::ClosedError) return LocationAvailability::Off;
  return LocationAvailability::Ok;
}

void PlatformLocationSource::current(CurrentReply done) {
  QGeoPositionInfoSource* s = probe();
  // Shared by the copies of `answer` in both slots. deleteLater() cuts the connections only on a
  // later turn, so a second signal can still arrive; this flag keeps `done` from being called
  // twice.
  auto answered = std::make_shared<bool>(false);
  auto answer = [this, done, answered](std::expected<std::optional<Fix>, QString> r) {
    if (*answered) return;
    *answered = true;
    // Bound to this object: if it is destroyed before the next turn, the reply is dropped.
    QMetaObject::invokeMethod(this, [done, r = std::move(r)] { done(r); }, Qt::QueuedConnection);
  };
  if (!s) return answer(std::optional<Fix>());
  // Context of this request's two connections on the shared source. Deleting it removes both and
  // leaves the probe's own error connection alone. Each request has its own, so one update can
  // answer two requests that wait together.
  auto* guard = new QObject(this);
  connect(s, &QGeoPositionInfoSource::positionUpdated, guard, [guard, answer](const QGeoPositionInfo& info) {
    const auto f = fixOf(info);
    if (!f) return;  // not a place: wait for the next or the time limit
    guard->deleteLater();
    answer(f);
  });
  connect(s, &QGeoPositionInfoSource::errorOccurred, guard,
          [this, s, guard, answer](QGeoPositionInfoSource::Error e) {
            guard->deleteLater();
            if (e == QGeoPositionInfoSource::UpdateTimeoutError) {
              // Running out of time is not an error to the caller. If the source knows no earlier
              // position, fixOf gives none and the reply is a success without a fix.
              return answer(fixOf(s->lastKnownPosition()));
            }
            learn(e);
            // Without permission or without a service there is simply no position.
            if (e == QGeoPositionInfoSource::AccessError || e == QGeoPositionInfoSource::ClosedError) {
              return answer(std::optional<Fix>());
            }
            answer(std::unexpected(errorText(e)));
          });
  s->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
  // Comes last, so that both slots are connected before the source can report. The limit is 15
  // seconds unless it was changed.
  s->requestUpdate(_timeoutMs);
}

std::unique_ptr<PositionStream> PlatformLocationSource::track(const QString&, const QString&) {
  QGeoPositionInfoSource* s = _make(nullptr);
  // Callers get a stream object even without a service, so they can connect to it without a null
  // check.
  if (!s) return std::make_unique<SilentStream>();
  return std::make_unique<PlatformStream>(s);
}

void PlatformLocationSource::openSettings(bool appOwn, std::function<void()> done) {
  if (_opener) _opener(appOwn);
  // Runs even when there is no opener, and does not wait for the person to close the settings.
  if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

namespace {

// The desktop's settings panels where it has them (GNOME's), else nothing.
void openDesktopSettings(bool appOwn) {
  const QString panel = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
  if (panel.isEmpty()) return;
  // Detached, so the panel is not a child that closes with the app.
  QProcess::startDetached(panel, {appOwn ? QStringLiteral("applications") : QStringLiteral("location")});
}

}  // namespace

const Provider<LocationSourceHolder> locationSourceProvider{
    "locationSourceProvider", [](ProviderScope&) {
      return std::make_unique<LocationSourceHolder>(
          std::make_unique<PlatformLocationSource>(PlatformLocationSource::SourceFactory{}, openDesktopSettings));
    }};

}  // namespace orlind::app
