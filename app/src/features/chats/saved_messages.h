#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

class ChatServices;
struct ForwardEnv;
struct ForwardResult;

// What copying messages into the saved chat ends with: the snack's catalogue
// key and, when something arrived, the chat its "Open" action goes to.
struct SavedResult {
  QString textKey;  // "savedToSaved", or "forwardFailed" when some copy did not arrive
  QString openChatId;  // empty: no action
  bool operator==(const SavedResult&) const = default;
};

// Copies the messages into the own chat `ownUserId` the way a forward sends
// them (a file the service cannot reuse is sent again). Nothing happens (no
// answer) without an own id or messages. `done` also gets the forward's own
// result, for callers that show the copies.
void saveToSaved(const ForwardEnv& env, std::vector<ChatMessage> messages, const QString& ownUserId,
                 std::function<void(SavedResult, const ForwardResult&)> done);

// The saved chat's subtitle in the shape of a chat row's: the notice, else
// "hint" without a summary or a last text, else the last message.
QVariantMap savedRow(const std::optional<ChatSummary>& chat, const QDateTime& now,
                     const QLocale& locale);

// The fixed row of the person's own chat above the chat list.
class SavedChatRow : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // False while signed out: no row.
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatId NOTIFY changed)
  Q_PROPERTY(bool selected READ selected NOTIFY changed)
  Q_PROPERTY(QVariantMap row READ row NOTIFY changed)

 public:
  explicit SavedChatRow(QObject* parent = nullptr);
  explicit SavedChatRow(ChatServices& services, QObject* parent = nullptr);
  ~SavedChatRow() override;

  void classBegin() override {}
  void componentComplete() override;

  bool present() const { return !chatId().isEmpty(); }
  QString chatId() const;
  bool selected() const;
  QVariantMap row() const;
  Q_INVOKABLE void open();

 signals:
  void changed();

 private:
  void start();
  ChatServices* _s = nullptr;
  bool _started = false;
};

}  // namespace orlind::app
