#pragma once

// The update screens' state over the app update: what the banner in the chat list,
// the update dialog, the settings' check row and the blocking host read, and the
// actions they start. Where this build cannot update itself, `supported` is false and
// the banner, dialog and row show nothing; the host still blocks the app while the
// server demands an update hard and someone is signed in.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "updates/app_update.h"

namespace orlind::app {

class AccountNotifier;
class ServerUpdateDemandNotifier;

// "12.3": bytes in MiB with one decimal.
QString megabytesText(qint64 bytes);

class AppUpdateModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool supported READ supported NOTIFY changed)
  // "idle", "checking", "upToDate", "available", "downloading", "ready", "failed"
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasManifest READ hasManifest NOTIFY changed)
  Q_PROPERTY(QString version READ version NOTIFY changed)
  Q_PROPERTY(QString runningVersion READ runningVersion NOTIFY changed)
  // The release is required for the running build.
  Q_PROPERTY(bool releaseRequired READ releaseRequired NOTIFY changed)
  // A server demand exists or the release is required.
  Q_PROPERTY(bool required READ required NOTIFY changed)
  Q_PROPERTY(bool demanded READ demanded NOTIFY changed)
  // "updateCorrupt" or "updateDownloadFailed" on a retryable failure, else empty.
  Q_PROPERTY(QString failureKey READ failureKey NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // Received / size while downloading; 0 when the size is 0.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString receivedMb READ receivedMb NOTIFY changed)
  Q_PROPERTY(QString sizeMb READ sizeMb NOTIFY changed)
  Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
  // The blocking screen lies over the app: a hard demand while signed in.
  Q_PROPERTY(bool blocking READ blocking NOTIFY changed)

 public:
  explicit AppUpdateModel(QObject* parent = nullptr) : QObject(parent) {}
  void classBegin() override {}
  void componentComplete() override;
  void attach(AppUpdateNotifier* updates, ServerUpdateDemandNotifier* demand, AccountNotifier* account);

  bool supported() const { return _updates && _updates->supported(); }
  QString phase() const;
  bool busy() const;
  bool hasManifest() const { return state().manifest.has_value(); }
  QString version() const { return state().manifest ? state().manifest->version : QString(); }
  QString runningVersion() const;
  bool releaseRequired() const;
  bool demanded() const;
  bool required() const { return demanded() || releaseRequired(); }
  QString failureKey() const;
  QString error() const { return state().error ? state().error->code() : QString(); }
  double progress() const;
  QString receivedMb() const { return megabytesText(state().received); }
  QString sizeMb() const { return megabytesText(state().manifest ? state().manifest->size : 0); }
  bool bannerShown() const;
  bool blocking() const;

  // The release notes for an interface language, with their fall-backs.
  Q_INVOKABLE QString notesFor(const QString& language) const;
  // Ends in `checked`.
  Q_INVOKABLE void check();
  Q_INVOKABLE void download();
  Q_INVOKABLE void dismiss();
  // Installs; a refused install opens the install permission's settings and runs
  // once more when the app comes back with the permission given.
  Q_INVOKABLE void updateNow();

 signals:
  void changed();
  // `known`: a newer release is known; `failed`: the check reached no valid manifest.
  void checked(bool known, bool failed);

 private:
  AppUpdateState state() const { return _updates ? _updates->state() : AppUpdateState{}; }
  void waitForPermission();

  QPointer<AppUpdateNotifier> _updates;
  QPointer<ServerUpdateDemandNotifier> _demand;
  QPointer<AccountNotifier> _account;
  QMetaObject::Connection _resume;
};

}  // namespace orlind::app
