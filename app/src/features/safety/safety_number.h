#pragma once

// The state of the security code page of one one-to-one chat: the stored code
// first, then one with freshly fetched device lists; marking verified hands
// back the shown digest, so a code that changed meanwhile is never marked.
// Every change after an asynchronous step is dropped once the page is gone
// (this object is destroyed with it).

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "shell/property_watch.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class ProviderScope;
class MessagingEvents;
class TrustPort;

// Columns of the digit grid: 4, 3, 2 or 1, the most whose cells of `groupWidth`
// (+2) with 12 between them fit `available`.
int safetyDigitColumns(qreal available, qreal groupWidth);

class SafetyNumberState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool fromChat READ fromChat WRITE setFromChat NOTIFY fromChatChanged)
  Q_PROPERTY(bool hasNumber READ hasNumber NOTIFY hasNumberChanged)
  Q_PROPERTY(QStringList groups READ groups NOTIFY groupsChanged)
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(int ownDevices READ ownDevices NOTIFY ownDevicesChanged)
  Q_PROPERTY(int peerDevices READ peerDevices NOTIFY peerDevicesChanged)
  // "unverified" (also with no number), "verified" or "broken".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  // A number is shown and it was not made from device lists fetched just now.
  Q_PROPERTY(bool stale READ stale NOTIFY staleChanged)
  // The peer as the page names it (title, else the formatted phone, else "Unknown number").
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(bool canMark READ canMark NOTIFY canMarkChanged)
 public:
  explicit SafetyNumberState(QObject* parent = nullptr);
  SafetyNumberState(ProviderScope& scope, const QString& chatId, bool fromChat,
                    QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& id);
  bool fromChat() const { return _fromChat; }
  void setFromChat(bool fromChat);
  bool hasNumber() const { return _number.has_value(); }
  QStringList groups() const { return _number ? _number->groups : QStringList(); }
  QString text() const { return groups().join(' '); }
  int ownDevices() const { return _number ? _number->ownDeviceCount : 0; }
  int peerDevices() const { return _number ? _number->peerDeviceCount : 0; }
  VerifiedState verifiedState() const {
    return _number ? _number->state : VerifiedState::Unverified;
  }
  QString state() const;
  bool available() const { return _number && _number->available; }
  bool refreshing() const { return _refreshing; }
  bool busy() const { return _busy; }
  bool failed() const { return _failed; }
  bool stale() const;
  QString name() const;
  bool canMark() const { return available() && !_busy && !_refreshing; }
  const std::optional<SafetyNumber>& number() const { return _number; }

  Q_INVOKABLE int columnsFor(qreal available, qreal groupWidth) const {
    return safetyDigitColumns(available, groupWidth);
  }
  Q_INVOKABLE void markVerified();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void copy();
  Q_INVOKABLE void back();

 signals:
  void chatIdChanged();
  void fromChatChanged();
  void hasNumberChanged();
  void groupsChanged();
  void textChanged();
  void ownDevicesChanged();
  void peerDevicesChanged();
  void stateChanged();
  void availableChanged();
  void refreshingChanged();
  void busyChanged();
  void failedChanged();
  void staleChanged();
  void nameChanged();
  void canMarkChanged();
  // A catalogue key for the snack bar.
  void snack(const QString& key);

 private:
  void attach(ProviderScope& scope);
  void _load();
  void _onEvent(const MessagingEvent& e);
  void _reload(bool announce = false);
  void _fetchFresh(std::function<void()> then);
  void show(SafetyNumber n);

  ProviderScope* _scope = nullptr;
  // The session the page opened on, and its trust port while the session lives.
  QPointer<MessagingEvents> _session;
  TrustPort* _trust = nullptr;
  QString _chatId;
  bool _fromChat = false;
  std::optional<SafetyNumber> _number;
  bool _refreshing = true;
  bool _busy = false;
  bool _failed = false;
  std::optional<bool> _fresh;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
