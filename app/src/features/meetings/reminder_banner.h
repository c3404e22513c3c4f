#pragma once

// A meeting reminder shown inside the app where the desktop cannot show it (no notification
// service answers): the bar over every screen holds the newest reminder until the person
// opens its chat or closes it.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "features/meetings/meeting_reminders.h"

namespace orlind::app {

class DesktopNotifier;

class MeetingReminderBanner : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // A newer reminder replaces the one shown.
  void show(const MeetingReminder& reminder, std::function<void()> open);
  // Runs the shown reminder's action (its chat opens) and hides it.
  void open();
  void dismiss();
  const std::optional<MeetingReminder>& shown() const { return _shown; }

 signals:
  void changed();

 private:
  std::optional<MeetingReminder> _shown;
  std::function<void()> _open;
};

extern const Provider<MeetingReminderBanner> meetingReminderBannerProvider;

// How a reminder reaches the person: a desktop notification where one can be shown, else
// the banner.
InAppMeetingReminderScheduler::Show meetingReminderShow(DesktopNotifier& notifier,
                                                        MeetingReminderBanner& banner);

// The bar's view of the banner.
class MeetingReminderBannerModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool showing READ showing NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
 public:
  using QObject::QObject;
  void classBegin() override {}
  void componentComplete() override;
  bool showing() const { return _banner && _banner->shown().has_value(); }
  QString title() const { return showing() ? _banner->shown()->title : QString(); }
  QString body() const { return showing() ? _banner->shown()->body : QString(); }
  Q_INVOKABLE void open() {
    if (_banner) _banner->open();
  }
  Q_INVOKABLE void dismiss() {
    if (_banner) _banner->dismiss();
  }

 signals:
  void changed();

 private:
  QPointer<MeetingReminderBanner> _banner;
};

}  // namespace orlind::app
