#pragma once

// The values the chat privacy section shows for one chat, followed from the
// chat list: after a change they come back with the refreshed list.

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "shell/property_watch.h"

namespace orlind::app {

class ChatListNotifier;

class ChatPrivacyValues : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY knownChanged)
  Q_PROPERTY(int timer READ timer NOTIFY timerChanged)
  Q_PROPERTY(bool blockScreenshots READ blockScreenshots NOTIFY blockScreenshotsChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(bool group READ group NOTIFY groupChanged)
 public:
  explicit ChatPrivacyValues(QObject* parent = nullptr);
  // The chats whose timer, screenshot rule and name it shows.
  struct Ports {
    ChatListNotifier& chats;
  };
  ChatPrivacyValues(Ports ports, const QString& chatId, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& id);
  bool known() const { return _known; }
  int timer() const { return _timer; }
  bool blockScreenshots() const { return _block; }
  QString name() const { return _name; }
  QString phone() const { return _phone; }
  bool group() const { return _group; }

 signals:
  void chatIdChanged();
  void knownChanged();
  void timerChanged();
  void blockScreenshotsChanged();
  void nameChanged();
  void phoneChanged();
  void groupChanged();

 private:
  void attach(Ports ports);
  void follow();
  std::optional<Ports> _s;
  QString _chatId;
  bool _known = false;
  int _timer = 0;
  bool _block = false;
  QString _name;
  QString _phone;
  bool _group = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
