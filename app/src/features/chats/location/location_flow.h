#pragma once

// The conversation page's locations: the faces and map squares of its location
// bubbles, their stop button, and the sheet that sends a point or starts a live share.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "data/location/location_source.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/location/live_location.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

// The location of a message as the list's rows carry it, and back.
QVariantMap locationRow(const ChatLocation& l);
std::optional<ChatLocation> locationOfRow(const QVariantMap& row);

// What the location parts of a page need; the app's wiring finds them.
struct LocationDeps {
  LocationSource* source = nullptr;
  LocationPort* locations = nullptr;
  // The messaging session `locations` belongs to: once it is gone, so is the port.
  MessagingEvents* session = nullptr;
  LiveLocationController* live = nullptr;
  SimulationClock* clock = nullptr;
};

class LocationFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  // Moves whenever a share of this device starts or ends, so faces are read again.
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
 public:
  // `found` reads the app's location parts when first used; none on a page made without the app.
  LocationFlow(ChatPageSite& page, std::function<LocationDeps()> found, QObject* parent);
  // For tests and pages made without an app scope.
  void setDeps(const LocationDeps& deps);
  LocationDeps deps();
  QString chatId() const;
  int revision() const { return _revision; }

  // A bubble's face (location_faces.h) of the row's location; `tick` only makes
  // the binding read it again as time passes.
  Q_INVOKABLE QVariantMap face(const QString& messageId, bool own, const QVariantMap& location,
                               int tick = 0);
  // The map's squares: {column, row, left, top} for a view of that size.
  Q_INVOKABLE QVariantList tiles(double lat, double lon, double width, double height) const;
  Q_INVOKABLE void stop(const QString& messageId);
  Q_INVOKABLE void retryStop(const QString& messageId);
  Q_INVOKABLE void openMap(const QUrl& url) const;
  // Says `key` in the page's snack bar.
  void say(const QString& key);
  // Sends through the page's peer-trust gate, as every send of the page goes: a
  // refusal for a changed safety code asks, and "Send anyway" sends once more.
  // None reaches `done` when the person declined and nothing went out.
  void sendGated(std::function<void(Reply<ChatMessage>)> send,
                 std::function<void(std::optional<MessagingResult<ChatMessage>>)> done);

 signals:
  void revisionChanged();
  // The stop notice failed: the others still see the share; retryStop sends it again.
  void stopFailed(const QString& messageId);
  // A catalogue key for the page's snack bar.
  void snack(const QString& key);

 private:
  void watch(LiveLocationController* live);
  ChatPageSite& _page;
  const std::function<LocationDeps()> _found;
  std::optional<LocationDeps> _deps;
  QPointer<LiveLocationController> _watched;
  int _revision = 0;
};

// The location sheet's state: finding the position, then the main choice (send
// the point, or show the live durations), or why there is no position.
class LocationSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(orlind::app::LocationFlow* flow READ flow WRITE setFlow NOTIFY flowChanged)
  Q_PROPERTY(QObject* l10n READ l10n WRITE setL10n NOTIFY flowChanged)
  // "finding", "unavailable", "live" or "main".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  // "ok", "off", "denied", or empty while looking.
  Q_PROPERTY(QString availability READ availability NOTIFY changed)
  // The text key of the unavailable content: "locationOffDesktop" or "locationNoPermissionDesktop".
  Q_PROPERTY(QString unavailableKey READ unavailableKey NOTIFY changed)
  // The position's accuracy in whole metres; -1 when none is shown.
  Q_PROPERTY(int accuracy READ accuracy NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
 public:
  explicit LocationSheetState(QObject* parent = nullptr) : QObject(parent) {}

  LocationFlow* flow() const { return _flow; }
  void setFlow(LocationFlow* f);
  QObject* l10n() const { return _l10n; }
  void setL10n(QObject* l);
  // For tests: the texts by key, in place of the catalogue.
  void setTexts(std::function<QString(const QString&)> texts) { _texts = std::move(texts); }

  QString phase() const;
  QString availability() const;
  QString unavailableKey() const;
  int accuracy() const;
  bool sending() const { return _sending; }
  std::optional<Fix> fix() const { return _fix; }

  // Back to the start, for the next opening; an answer still under way is dropped.
  Q_INVOKABLE void reset();
  // Looks again for the access state and the position (on opening, after settings).
  Q_INVOKABLE void find();
  // Opens the app's own settings when access is denied, else the location settings,
  // then looks again.
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void sendPoint();
  Q_INVOKABLE void showLive();
  Q_INVOKABLE void sendLive(int minutes);

 signals:
  void flowChanged();
  void changed();
  void closeAsked();
  // A send failed: the rows are enabled again for another try.
  void failed(const QString& key);

 private:
  QString text(const QString& key) const;
  void sent(int round, const std::optional<MessagingResult<ChatMessage>>& r);

  QPointer<LocationFlow> _flow;
  QPointer<QObject> _l10n;
  std::function<QString(const QString&)> _texts;
  std::optional<LocationAvailability> _availability;
  std::optional<Fix> _fix;
  bool _finding = true;
  bool _liveShown = false;
  bool _sending = false;
  int _round = 0;  // a newer find makes an older answer stale
};

}  // namespace orlind::app
