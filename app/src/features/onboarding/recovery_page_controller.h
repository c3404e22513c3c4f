#pragma once

#include <QtQml/qqmlregistration.h>
// The account recovery page: waits on the stored ticket. A sign-in approval
// ticket keeps a live check running (pauses 1, 2, 4 ... 32, then 30 seconds
// after failed checks; checks that the service answers at once start a second
// apart); a recovery ticket is checked on entry, every minute and on request.
// The stored ticket is deleted whenever the request ends.

#include "shell/property_watch.h"
#include "features/onboarding/onboarding_page.h"

namespace orlind::app::onboarding {

class RecoveryPageController : public orlind::app::onboarding::OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY hasTicketChanged)
  Q_PROPERTY(bool approval READ approval NOTIFY approvalChanged)
  Q_PROPERTY(bool cancelled READ cancelled NOTIFY cancelledChanged)
  Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(QString readyText READ readyText NOTIFY readyTextChanged)

 public:
  explicit RecoveryPageController(QObject* parent = nullptr) : OnboardingPage(parent) { _watch.look(); }
  ~RecoveryPageController() override;

  bool loaded() const { return _loaded; }
  bool hasTicket() const { return _ticket.has_value(); }
  bool approval() const { return _ticket && _ticket->approval; }
  bool cancelled() const { return _cancelled; }
  bool waiting() const { return _waiting; }
  QString phone() const { return _ticket ? _ticket->phone : QString(); }
  // The ready time: the full date, ", " and the time of day, in the language.
  QString readyText() const;
  // The pause the live wait takes after its next failed check.
  int livePauseS() const { return _pauseS; }

  Q_INVOKABLE void checkNow() {
    check(false, [](bool) {});
  }
  Q_INVOKABLE void forget();
  Q_INVOKABLE void back();

 signals:
  void loadedChanged();
  void hasTicketChanged();
  void approvalChanged();
  void cancelledChanged();
  void waitingChanged();
  void phoneChanged();
  void readyTextChanged();

 protected:
  void started() override;

 private:
  void check(bool wait, std::function<void(bool)> then);
  void waitLive();
  void liveStep();
  void onMinute();
  void dropTicket();
  void leaveWithoutTicket();

  std::optional<RecoveryTicket> _ticket;
  bool _loaded = false;
  bool _cancelled = false;
  bool _waiting = false;
  int _pauseS = 1;
  SimulationClock::TimerId _minuteTimer = 0;
  SimulationClock::TimerId _pauseTimer = 0;
  PropertyWatch _watch{this, &staticMetaObject};  // the page's own properties
};

}  // namespace orlind::app::onboarding
