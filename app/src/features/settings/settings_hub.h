#pragma once

// What the settings hub shows beside the app settings themselves: whether an
// account is signed in and its phone, the developer mode and connection-check
// flags, the language choice, the text-size slider's scale, and signing out.
// The hub keeps no state of its own; every value is read from its holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>

#include "shell/property_watch.h"
#include "shell/state/provider.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

class AccountNotifier;
class DesktopNotifier;
class MyHandleNotifier;
class PendingFlagNotifier;
class SettingsNotifier;
class SignOutFlow;

// The text-size slider runs over -1..1; below the centre one unit is 0.15 of
// scale, above it 0.6. The scale is rounded to three decimals; the position is
// clamped to the slider (a scale that is not a number sits at the centre's side).
double sliderToTextScale(double position);
double textScaleToSlider(double scale);
// "110%": the scale as a whole percentage, halves away from zero.
QString textScaleLabel(double scale);

class SettingsHub : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
  // E.164 as stored, or "" with nobody signed in.
  Q_PROPERTY(QString phone READ phone NOTIFY accountChanged)
  // The own username, "" while none is set or known.
  Q_PROPERTY(QString handle READ handle NOTIFY handleChanged)
  Q_PROPERTY(bool developerMode READ developerMode NOTIFY developerModeChanged)
  Q_PROPERTY(bool netProbe READ netProbe NOTIFY netProbeChanged)
  // The language menu: {code, name}, the system entry first with code "".
  Q_PROPERTY(QVariantList languages READ languages CONSTANT)
  // Whether a notification shown now would reach the desktop: false where no notification
  // service answers, which the notifications switch then says.
  Q_PROPERTY(bool notificationsReach READ notificationsReach NOTIFY notificationsReachChanged)

 public:
  explicit SettingsHub(QObject* parent = nullptr);
  SettingsHub(ProviderScope& scope, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  bool signedIn() const;
  QString phone() const;
  QString handle() const;
  bool developerMode() const;
  bool netProbe() const;
  QVariantList languages() const;
  bool notificationsReach() const;

  Q_INVOKABLE void setDeveloperMode(bool on);
  Q_INVOKABLE void setNetProbe(bool on);
  // "" is the system language: the stored choice is removed.
  Q_INVOKABLE void setLanguage(const QString& code);
  Q_INVOKABLE double sliderToScale(double position) const { return sliderToTextScale(position); }
  Q_INVOKABLE double scaleToSlider(double scale) const { return textScaleToSlider(scale); }
  Q_INVOKABLE QString scaleLabel(double scale) const { return textScaleLabel(scale); }
  Q_INVOKABLE QString timerText(orlind::app::L10nQml* l10n, int seconds) const;
  // Puts the account's number on the clipboard, as it is dialled (international form).
  Q_INVOKABLE void copyPhone() const;
  // Puts a line the hub shows (the versions of the encryption check) on the clipboard.
  Q_INVOKABLE void copyText(const QString& text) const;
  // Signs the account out on this device, keeping nothing for a return: the
  // secretary's call duty goes off first, then the VoIP sign-out runs.
  Q_INVOKABLE void signOut();

 signals:
  void accountChanged();
  void handleChanged();
  void developerModeChanged();
  void netProbeChanged();
  void notificationsReachChanged();

 private:
  void attach(ProviderScope& scope);

  SettingsNotifier* _settings = nullptr;
  AccountNotifier* _account = nullptr;
  SignOutFlow* _signOut = nullptr;
  MyHandleNotifier* _handle = nullptr;
  PendingFlagNotifier* _developer = nullptr;
  PendingFlagNotifier* _netProbe = nullptr;
  DesktopNotifier* _notifier = nullptr;
};

}  // namespace orlind::app
