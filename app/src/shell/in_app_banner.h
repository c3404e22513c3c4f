#pragma once

// The in-app banner: a short notice of a message for another chat, shown at
// the top of the window while the app is in front. The holder keeps the one
// banner on screen and hides it after a few seconds.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

struct InAppBannerData {
  QString chatId;
  QString title;
  QString body;
  int serial = 0;  // 1 for the first banner of the run

  bool operator==(const InAppBannerData&) const = default;
};

// Whether this platform announces messages with banners. The desktop posts
// system notifications instead, so the host stays empty.
bool inAppBannersSupported();

class InAppBannerNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
  Q_PROPERTY(QString chatId READ chatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
  Q_PROPERTY(int serial READ serial NOTIFY serialChanged)

 public:
  static constexpr int kHideMs = 4000;
  static constexpr int kSimpleHideMs = 8000;

  // `clock` runs the hide timer; `simpleMode` is read at each show.
  InAppBannerNotifier(std::shared_ptr<SimulationClock> clock, std::function<bool()> simpleMode,
                      QObject* parent = nullptr);
  ~InAppBannerNotifier() override;

  const std::optional<InAppBannerData>& value() const { return _value; }
  bool shown() const { return _value.has_value(); }
  QString chatId() const { return _value ? _value->chatId : QString(); }
  QString title() const { return _value ? _value->title : QString(); }
  QString body() const { return _value ? _value->body : QString(); }
  int serial() const { return _value ? _value->serial : 0; }

  Q_INVOKABLE void show(const QString& body, const QString& chatId, const QString& title);
  Q_INVOKABLE void dismiss();
  // A tap on the card: hides it and gives the route of its chat ("" when none).
  Q_INVOKABLE QString open();

 signals:
  void shownChanged();
  void chatIdChanged();
  void titleChanged();
  void bodyChanged();
  void serialChanged();

 private:
  void cancelTimer();

  std::shared_ptr<SimulationClock> _clock;
  std::function<bool()> _simpleMode;
  std::optional<InAppBannerData> _value;
  std::optional<SimulationClock::TimerId> _timer;
  int _count = 0;
  PropertyWatch _watch{this};
};

extern const Provider<InAppBannerNotifier> inAppBannerProvider;

}  // namespace orlind::app
