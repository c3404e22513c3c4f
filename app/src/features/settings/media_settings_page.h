#pragma once

// The media settings page's view of the media policy and of the network the device is
// on. It only edits the policy; sending and downloading follow it elsewhere.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include "shell/state/provider.h"

namespace orlind::app {

class MediaPolicyNotifier;
class NetworkTypeNotifier;

class MediaSettingsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The members' names, as the preferences hold them: "auto", "sd", "hd", "original";
  // "nothing", "photos", "photosAndVideos", "everything"; "none", "wifi", "mobile", ...
  Q_PROPERTY(QString sendQuality READ sendQuality NOTIFY policyChanged)
  Q_PROPERTY(bool saveTraffic READ saveTraffic NOTIFY policyChanged)
  Q_PROPERTY(bool hdLater READ hdLater NOTIFY policyChanged)
  Q_PROPERTY(QString onWifi READ onWifi NOTIFY policyChanged)
  Q_PROPERTY(QString onMobile READ onMobile NOTIFY policyChanged)
  Q_PROPERTY(QString onRoaming READ onRoaming NOTIFY policyChanged)
  // Empty while the platform has not said which network this computer is on.
  Q_PROPERTY(QString networkType READ networkType NOTIFY networkTypeChanged)

 public:
  explicit MediaSettingsController(QObject* parent = nullptr);
  MediaSettingsController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString sendQuality() const;
  bool saveTraffic() const;
  bool hdLater() const;
  QString onWifi() const;
  QString onMobile() const;
  QString onRoaming() const;
  QString networkType() const;

  // Names that are no member change nothing.
  Q_INVOKABLE void setSendQuality(const QString& name);
  Q_INVOKABLE void setSaveTraffic(bool on);
  Q_INVOKABLE void setHdLater(bool on);
  // `network`: "wifi", "mobile" or "roaming".
  Q_INVOKABLE void setAutoDownload(const QString& network, const QString& level);

 signals:
  void policyChanged();
  void networkTypeChanged();

 private:
  void attach(ProviderScope& scope);
  MediaPolicyNotifier* _policy = nullptr;
  NetworkTypeNotifier* _network = nullptr;
};

}  // namespace orlind::app
