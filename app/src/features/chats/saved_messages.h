#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class AccountNotifier;
class AppRouter;
class ChatListNotifier;
class SimulationClock;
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
struct SavedRowView {
  Q_GADGET
  QML_ANONYMOUS
  Q_PROPERTY(QString subtitleKind MEMBER subtitleKind)
  Q_PROPERTY(QString subtitleBody MEMBER subtitleBody)
  Q_PROPERTY(QString kindKey MEMBER kindKey)
  Q_PROPERTY(QString sender MEMBER sender)
  Q_PROPERTY(QString noticeKind MEMBER noticeKind)
  Q_PROPERTY(QString noticeActor MEMBER noticeActor)
  Q_PROPERTY(bool noticeOwn MEMBER noticeOwn)
  Q_PROPERTY(QString noticeDevice MEMBER noticeDevice)
  Q_PROPERTY(int noticeSeconds MEMBER noticeSeconds)
  Q_PROPERTY(QString timeText MEMBER timeText)
  Q_PROPERTY(QString status MEMBER status)

 public:
  QString subtitleKind = QStringLiteral("hint");
  QString subtitleBody;
  QString kindKey;
  QString sender;
  QString noticeKind;
  QString noticeActor;
  bool noticeOwn = false;  // the account itself acted (the notice names no user)
  QString noticeDevice;    // the device label of a device-added notice, or empty
  int noticeSeconds = 0;
  QString timeText;
  QString status;
  bool operator==(const SavedRowView&) const = default;
};
SavedRowView savedRow(const std::optional<ChatSummary>& chat, const QDateTime& now,
                      const QLocale& locale);

// The fixed row of the person's own chat above the chat list.
class SavedChatRow : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // False while signed out: no row.
  Q_PROPERTY(bool present READ present NOTIFY presentChanged)
  Q_PROPERTY(QString chatId READ chatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
  Q_PROPERTY(orlind::app::SavedRowView row READ row NOTIFY rowChanged)

 public:
  explicit SavedChatRow(QObject* parent = nullptr);
  // The own chat's summary, the own account, the open route, and the clock its time is told by.
  struct Ports {
    ChatListNotifier& chats;
    AccountNotifier& account;
    AppRouter& router;
    std::shared_ptr<SimulationClock> clock;
  };
  explicit SavedChatRow(Ports ports, QObject* parent = nullptr);
  ~SavedChatRow() override;

  void classBegin() override {}
  void componentComplete() override;

  bool present() const { return !chatId().isEmpty(); }
  QString chatId() const;
  bool selected() const;
  SavedRowView row() const;
  Q_INVOKABLE void open();

 signals:
  void presentChanged();
  void chatIdChanged();
  void selectedChanged();
  void rowChanged();

 private:
  void start();
  std::optional<Ports> _s;
  bool _started = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
