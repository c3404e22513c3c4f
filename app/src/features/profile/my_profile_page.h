#pragma once

// The own profile tab: `maskPhone`, the app-wide "phone hidden" display
// preference, and the page's controller, which reads the own profile (name
// and avatar), the handle and the account, and reads them again when any of
// them changes; the page takes the full own profile (about text, photos)
// from the profile values. It changes nothing but the display preference.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/state/provider.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class SharedPreferences;
class AccountNotifier;
class ProfileFormServices;
class AppRouter;

// Every digit but the last two as "•"; a leading "+" and the country code of
// an international number stay, as do blanks, hyphens and brackets.
QString maskPhone(const QString& text);

// "profile_phone_hidden": whether the profile tab hides the phone number.
class ProfilePhoneHiddenNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY valueChanged)
 public:
  explicit ProfilePhoneHiddenNotifier(std::shared_ptr<SharedPreferences> prefs,
                                      QObject* parent = nullptr);
  bool value() const { return _value; }
  Q_INVOKABLE void toggle();
 signals:
  void valueChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  bool _value = false;
};

extern const Provider<ProfilePhoneHiddenNotifier> profilePhoneHiddenProvider;

class MyProfileServices : public QObject {
  Q_OBJECT
 public:
  MyProfileServices(MessagingSession& session, SessionPort<ProfilePort>& profile,
                    SessionPort<PeoplePort>& people, AccountNotifier& account,
                    ProfilePhoneHiddenNotifier& phoneHidden, ProfileFormServices& form,
                    AppRouter& router, QObject* parent = nullptr)
      : QObject(parent),
        session(session),
        profile(profile),
        people(people),
        account(account),
        phoneHidden(phoneHidden),
        form(form),
        router(router) {}
  MessagingSession& session;
  SessionPort<ProfilePort>& profile;
  SessionPort<PeoplePort>& people;
  AccountNotifier& account;
  ProfilePhoneHiddenNotifier& phoneHidden;
  ProfileFormServices& form;
  AppRouter& router;
  static MyProfileServices* of(QObject* object);
};

extern const Provider<MyProfileServices> myProfileServicesProvider;

class MyProfileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString handle READ handle NOTIFY handleChanged)
  Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY hasAccountChanged)
  // The phone as the row shows it: formatted, masked while hidden.
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(bool phoneHidden READ phoneHidden NOTIFY phoneHiddenChanged)
  // The own profile's avatar as a data URL; empty when none.
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)

 public:
  explicit MyProfileController(QObject* parent = nullptr);
  MyProfileController(MyProfileServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  void start();

  QString name() const;
  QString handle() const;
  bool hasAccount() const;
  QString phone() const;
  bool phoneHidden() const;
  QString avatarUrl() const;

  Q_INVOKABLE void toggle();
  Q_INVOKABLE void edit();
  Q_INVOKABLE void openHandle();
  Q_INVOKABLE void reload();

 signals:
  void nameChanged();
  void handleChanged();
  void hasAccountChanged();
  void phoneChanged();
  void phoneHiddenChanged();
  void avatarUrlChanged();

 private:
  QPointer<MyProfileServices> _s;
  bool _started = false;
  std::optional<Profile> _profile;
  quint64 _run = 0;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
