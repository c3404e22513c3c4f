#pragma once

// The card above the chat list that asks a person whose profile has no name for a name and
// a photo. It stands only once the own profile has been read and has no name (or there is
// none), and never again after the person closed it ("profile_nudge_dismissed"). The profile
// is read again when the list's route comes back and when the own profile is saved, so the
// card leaves as soon as a name is set.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <memory>
#include <optional>

#include "shell/state/provider.h"

namespace orlind::app {

class AppRouter;
class MessagingSession;
class OwnProfileSaves;
class ProfilePort;
template <class Port>
class SessionPort;
class SharedPreferences;

class ProfileNudgeState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
 public:
  static constexpr const char* kDismissedKey = "profile_nudge_dismissed";

  explicit ProfileNudgeState(QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  // The own profile asked for, when the list shows or the session or a save changes it,
  // and the route to its editor.
  struct Ports {
    MessagingSession& session;
    SessionPort<ProfilePort>& profile;
    AppRouter& router;
    OwnProfileSaves* saves = nullptr;
  };
  void attach(Ports ports, std::shared_ptr<SharedPreferences> prefs);

  bool shown() const { return !_dismissed && _named.has_value() && !*_named; }
  // Reads the own profile again; the card follows the answer.
  Q_INVOKABLE void refresh();
  // The card's close: kept for good.
  Q_INVOKABLE void dismiss();
  // The card itself: the own profile's editor.
  Q_INVOKABLE void open();

 signals:
  void shownChanged();

 private:
  void set(bool dismissed, std::optional<bool> named);

  std::optional<Ports> _s;
  std::shared_ptr<SharedPreferences> _prefs;
  bool _dismissed = false;
  // Whether the own profile has a name; none until it has been read.
  std::optional<bool> _named;
  Generation _run;  // an older read answers into nothing
};

}  // namespace orlind::app
