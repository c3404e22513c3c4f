#pragma once

// The timed clean-up of the account's bots: 20 seconds after a signed-in account's
// core-backed messaging session appears, bots replaced by a newer bot of the same name are
// deleted, and then the chats of bots that were the account's own and are gone
// (deleted now, or named by the bot list this run remembered last time). A chat with
// anyone else's bot is never touched. Every step is a plain function, so the run is
// the same over the core and over fakes.

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/session_ports.h"
#include "bots/bot_cleanup.h"

namespace orlind::app {

class SharedPreferences;

// The ids of the account's bots seen by the last clean-up, a JSON array of texts; also
// those of former bots whose chats that clean-up did not get to remove.
inline constexpr const char* kOwnBotIdsPref = "bots_own_ids";
// The account that list belongs to. A list of another account who signed in on this
// profile before names no bot of this one; a list without it is taken as this account's.
inline constexpr const char* kOwnBotIdsUserPref = "bots_own_ids_user";

class BotCleanupRun : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 20'000;
  struct Parts {
    std::shared_ptr<SharedPreferences> prefs;
    std::shared_ptr<SimulationClock> clock;
    QString account;  // the signed-in account's user id
    std::function<void(Reply<std::vector<OwnBot>>)> listBots;
    std::function<void(Reply<QStringList>)> listProvisioners;
    std::function<void(const QString& botId, DoneReply)> deleteBot;
    std::function<void(Reply<std::vector<ChatSummary>>)> listChats;
    std::function<void(const QString& chatId, DoneReply)> deleteChat;
    std::function<void(const QString&)> log;
  };
  explicit BotCleanupRun(Parts parts, QObject* parent = nullptr);
  ~BotCleanupRun() override;

  // Starts the wait afresh (a run under way goes on); `stop` cancels the wait.
  void schedule();
  void stop();
  bool running() const { return _running; }

 private:
  struct Pass;
  void run();
  void deleteNext(std::shared_ptr<Pass> pass);
  void removeChats(std::shared_ptr<Pass> pass);
  void fail(const QString& error);
  QSet<QString> remembered() const;
  void remember(const QSet<QString>& ids);

  Parts _p;
  std::optional<SimulationClock::TimerId> _timer;
  bool _running = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The ids of the account's own bots among what may receive a request: the bot list of the
// messenger `opening` opens; on the in-memory demo (`demo`, no opening) every bot chat of
// `chats` is one of its own simulated bots.
void ownBotIds(const std::optional<MessengerOpening>& opening, bool demo, QObject* context,
               const std::vector<ChatSummary>& chats, Reply<QSet<QString>> done);

// Runs the clean-up for the signed-in account when its repository is the core-backed one.
class BotCleanupHolder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::unique_ptr<BotCleanupRun> run;
};

extern const Provider<BotCleanupHolder> botDuplicatesCleanupProvider;

}  // namespace orlind::app
