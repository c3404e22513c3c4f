#pragma once

// The new bot sheet: a bot for a project folder of one of the person's
// computers, asked for in the chat with that computer's bot channel. The sheet
// sends "/newbot" for the list of folders without a bot (an answer whose
// buttons carry "orlind-newbot:" data), presses a folder's button or sends
// "/newbot <name>", and waits for the answer: a button "orlind-open:<chat id>"
// or a text starting with "❌". Waits poll the channel on the messaging clock.
// This build does not run the coding agent itself, so there is no local mode.

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/simulation_clock.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

inline constexpr const char* kNewBotListPrefix = "orlind-newbot:";
inline constexpr const char* kNewBotOpenPrefix = "orlind-open:";
inline constexpr int kNewBotWindow = 30;  // the newest messages looked at
inline constexpr int kNewBotListWaitS = 20;
inline constexpr int kNewBotAnswerWaitS = 60;

struct NewBotMade {
  QString chatId;
};
struct NewBotFailed {
  QString text;
};
using NewBotAnswer = std::variant<NewBotMade, NewBotFailed>;

// Among the bot chats that are no groups, the one seen most recently (never
// seen counts as the start of the epoch).
std::optional<ChatSummary> newBotChannel(const std::vector<ChatSummary>& chats);
// A bot counts as online when it was seen at most 300 seconds before `now`.
bool botOnline(const std::optional<QDateTime>& seen, const QDateTime& now);
// "/newbot " and the name with each run of white space made one blank, trimmed.
QString newBotRequest(const QString& name);
// The ids of the messages (the newest ones the channel shows).
QSet<QString> newBotMark(const std::vector<ChatMessage>& newestFirst);
// The channel's last folder list, unless one of its buttons was already chosen.
std::optional<ChatMessage> newBotLastList(const std::vector<ChatMessage>& newestFirst);
// The channel's answer to "/newbot" among messages that are not in `marked`.
std::optional<ChatMessage> newBotListAfter(const std::vector<ChatMessage>& newestFirst,
                                           const QSet<QString>& marked);
// The computer's answer to a request among messages that are not in `marked`.
std::optional<NewBotAnswer> newBotAnswerAfter(const std::vector<ChatMessage>& newestFirst,
                                              const QSet<QString>& marked);
// The folder buttons of a list message that are not chosen yet, in order.
std::vector<BotButton> newBotFolders(const ChatMessage& list);
// How many probes a wait makes: the wait over the interval, rounded up, 1 to 100000.
int newBotTries(int seconds, int intervalMs);
// An error text without its leading "Bad state: ", "Invalid argument(s): " or "Exception: ".
QString newBotCleanError(const QString& text);

// The sheet's state for QML.
class NewBotSheetController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)  // "loading", "remote", "none"
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool listLoading READ listLoading NOTIFY listLoadingChanged)
  Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  // A note on a request without an answer yet: the catalogue key
  // "newBotQueued" or "newBotNoAnswer" (which names the channel's title).
  Q_PROPERTY(QString info READ info NOTIFY infoChanged)
  Q_PROPERTY(QString channelId READ channelId NOTIFY channelIdChanged)
  Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY channelTitleChanged)
  // Buttons of the folder list: roles label, data.
  Q_PROPERTY(orlind::app::RecordListModel* folders READ folders CONSTANT)
 public:
  static constexpr int kPollMs = 1000;
  explicit NewBotSheetController(QObject* parent = nullptr);
  // The chats to find the own bots among, the messages to and from the bot, and the clock of its
  // waits.
  struct Ports {
    MessagingSession& session;
    SessionPort<ChatListPort>& chatList;
    SessionPort<MessagesPort>& messages;
    std::shared_ptr<SimulationClock> clock;
  };
  explicit NewBotSheetController(Ports ports, QObject* parent = nullptr);
  ~NewBotSheetController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString mode() const { return _mode; }
  bool busy() const { return _busy; }
  bool listLoading() const { return _listLoading; }
  bool online() const;
  QString error() const { return _error; }
  QString info() const { return _info; }
  QString channelId() const { return _channel ? _channel->id : QString(); }
  QString channelTitle() const;
  RecordList<BotButton>* folders() { return &_folders; }
  // The wait between two looks at the channel (tests make it longer).
  void setPollMs(int ms) { _pollMs = ms; }

  // A bot for a new folder of that name; nothing for a blank name or while busy.
  Q_INVOKABLE void createFromName(const QString& name);
  // A bot for one of the listed folders.
  Q_INVOKABLE void pickFolder(const QString& buttonData);

 signals:
  void modeChanged();
  void busyChanged();
  void listLoadingChanged();
  void onlineChanged();
  void errorChanged();
  void infoChanged();
  void channelIdChanged();
  void channelTitleChanged();
  // The new bot's chat (or the channel's) is to be opened; the sheet closes.
  void openChat(const QString& chatId);

 private:
  using Messages = std::vector<ChatMessage>;
  void start();
  void findList(const Messages& newest);
  void createRemote(std::function<void(DoneReply)> send);
  void answered(std::optional<NewBotAnswer> answer);
  // The channel among the chats: the one of the account's own bots seen last.
  void chooseChannel(const std::vector<ChatSummary>& chats, const QSet<QString>& own);
  // Reads the newest messages of the channel, then `then` (none on a failure: `failed`).
  void newest(std::function<void(Messages)> then, std::function<void(QString)> failed);
  // Probes the channel up to `tries` times, one poll interval apart.
  template <class T>
  void waitFor(int tries, std::function<std::optional<T>(const Messages&)> probe,
               std::function<void(std::optional<T>)> done);
  void fail(const QString& text);
  // Shows the folders of the list found and signals what else changed.
  void update();

  std::optional<Ports> _s;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<SimulationClock::TimerId> _timer;
  int _pollMs = kPollMs;
  QString _mode = "loading";
  bool _busy = false;
  bool _listLoading = false;
  QString _error;
  QString _info;
  std::optional<ChatSummary> _channel;
  std::optional<ChatMessage> _list;
  RecordList<BotButton> _folders{{{"label", &BotButton::label}, {"data", &BotButton::id}}, this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
