/*
 * Runs the clean-up as a chain of asynchronous steps, each begun in the reply to the one before,
 * so at most one request of a run is out at a time. Control passes from the timer to the bot list,
 * the provisioners, the bot deletions, the stored ids and last the chats. `_running` spans that
 * chain and is cleared at its end or by `fail`. The stored ids tie one run to the next: they name
 * bots whose chats may still have to go. The provider at the end builds a run on the real ports
 * and replaces it when the account or session changes.
 */
#include "bots/bot_cleanup_run.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "bridge/runtime/result.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

// What the deletion callbacks of one run share. It is held by shared pointer because it must
// outlive the function that made it and pass from reply to reply.
struct BotCleanupRun::Pass {
  std::vector<OwnBot> bots;
  std::vector<OwnBot> replaced;
  // Index into `replaced` of the next bot to delete.
  std::size_t next = 0;
  // Only deletions that were answered with success, so `removeChats` never takes a bot for gone on
  // the strength of a request alone.
  QSet<QString> deleted;
};

BotCleanupRun::BotCleanupRun(Parts parts, QObject* parent) : QObject(parent), _p(std::move(parts)) {}

// The timer callback holds a bare `this`, so the wait must be cancelled here. Requests already
// sent are not cancelled; their replies find `_alive` expired and return.
BotCleanupRun::~BotCleanupRun() { stop(); }

void BotCleanupRun::schedule() {
  stop();
  _timer = _p.clock->schedule(kDelayMs, [this] {
    // The timer has fired, so its id is dropped first; otherwise a later `stop` would cancel a
    // spent id.
    _timer.reset();
    run();
  });
}

void BotCleanupRun::stop() {
  if (_timer) _p.clock->cancel(*_timer);
  _timer.reset();
}

QSet<QString> BotCleanupRun::remembered() const {
  QSet<QString> out;
  const auto owner = _p.prefs->getString(QString::fromLatin1(kOwnBotIdsUserPref));
  if (owner && *owner != _p.account) return out;
  const auto text = _p.prefs->getString(QString::fromLatin1(kOwnBotIdsPref));
  if (!text) return out;
  // Text that does not parse as a JSON array gives an empty array, so a damaged preference reads
  // as no ids.
  for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array())
    if (v.isString() && !v.toString().isEmpty()) out.insert(v.toString());
  return out;
}

// Ends the run without a retry. Deletions already made stay made, and the next run starts again
// from fresh lists.
void BotCleanupRun::fail(const QString& error) {
  _running = false;
  if (_p.log) _p.log(QStringLiteral("bots: duplicate cleanup failed (") + error + u')');
}

void BotCleanupRun::run() {
  // A wait that ends during an earlier run is simply spent; no second run is queued behind the
  // first.
  if (_running) return;
  _running = true;
  // Replies can arrive after this object is gone. Each callback tests this weak pointer before it
  // touches any member through `this`.
  std::weak_ptr<bool> alive = _alive;
  _p.listBots([this, alive](MessagingResult<std::vector<OwnBot>> bots) {
    if (alive.expired()) return;
    if (!bots) return fail(bots.error().message);
    _p.listProvisioners([this, alive, bots = *bots](MessagingResult<QStringList> provisioners) {
      if (alive.expired()) return;
      if (!provisioners) return fail(provisioners.error().message);
      auto pass = std::make_shared<Pass>();
      pass->bots = bots;
      pass->replaced = replacedBots(bots, *provisioners);
      deleteNext(pass);
    });
  });
}

// Deletes one bot per call, and the success reply calls it again. With two replaced bots the calls
// see `next` at 0, 1 and 2, and the third goes on to the chats. A failure ends the run before any
// chat is looked at.
void BotCleanupRun::deleteNext(std::shared_ptr<Pass> pass) {
  if (pass->next >= pass->replaced.size()) return removeChats(pass);
  const OwnBot bot = pass->replaced[pass->next++];
  std::weak_ptr<bool> alive = _alive;
  _p.deleteBot(bot.userId, [this, alive, pass, bot](Done r) {
    if (alive.expired()) return;
    if (!r) return fail(r.error().message);
    pass->deleted.insert(bot.userId);
    if (_p.log)
      _p.log(QStringLiteral("bots: deleted ") + bot.userId + QStringLiteral(" (") + bot.name +
             QStringLiteral("), replaced by a newer bot of the same name"));
    deleteNext(pass);
  });
}

void BotCleanupRun::remember(const QSet<QString>& ids) {
  // A set has no fixed order, so sorting makes equal sets give equal text.
  QStringList sorted(ids.begin(), ids.end());
  sorted.sort();
  _p.prefs->setString(QString::fromLatin1(kOwnBotIdsUserPref), _p.account);
  _p.prefs->setString(QString::fromLatin1(kOwnBotIdsPref),
                      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact)));
}

// Example: the list held a and b, a was just deleted and the stored ids are a and c. Then current
// is {b}, former is {a, c}, the stored list becomes a, b, c, and the chats of a and c are looked
// for.
void BotCleanupRun::removeChats(std::shared_ptr<Pass> pass) {
  QSet<QString> current;
  for (const OwnBot& b : pass->bots)
    if (!pass->deleted.contains(b.userId)) current.insert(b.userId);
  // Own bots of before: those just deleted and those the last run saw.
  QSet<QString> former = remembered();
  // The stored list may lack a bot deleted just now, as on a first run. It may also name bots that
  // still exist, which is why current ids are taken out again below.
  former.unite(pass->deleted);
  // A former bot is forgotten only once its chat is gone, so a run that stops on the way
  // leaves the rest to the next one.
  remember(QSet<QString>(current).unite(former));
  // With no former bot there is no chat to look for, and the chat list (every chat's summary)
  // is not read.
  if (QSet<QString>(former).subtract(current).isEmpty()) {
    _running = false;
    return;
  }
  std::weak_ptr<bool> alive = _alive;
  _p.listChats([this, alive, former, current](MessagingResult<std::vector<ChatSummary>> chats) {
    if (alive.expired()) return;
    if (!chats) return fail(chats.error().message);
    auto left = std::make_shared<QStringList>(chatsOfFormerBots(*chats, former, current));
    // One step of the chat removal, which starts the following step from its reply. The function
    // captures the pointer to itself, so it is set to null when the work ends or fails; that
    // breaks the cycle.
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, alive, left, next, current] {
      if (alive.expired()) return;
      // Written before each deletion. With current {b} and chats a and c left, the stored list
      // goes a, b, c, then b, c, then b. Former ids without a chat drop out at the first write.
      remember(QSet<QString>(current).unite(QSet<QString>(left->begin(), left->end())));
      if (left->isEmpty()) {
        // Must come before the reset below, which destroys this lambda together with its captured
        // `this`.
        _running = false;
        *next = nullptr;  // the last step lets go of itself
        return;
      }
      const QString id = left->first();
      _p.deleteChat(id, [this, alive, left, id, next](Done r) {
        if (alive.expired()) return;
        // The chat is still in `left` and its id in the list stored before the attempt, so a later
        // run tries it again.
        if (!r) {
          *next = nullptr;
          return fail(r.error().message);
        }
        left->removeFirst();
        if (_p.log) _p.log(QStringLiteral("bots: removed the chat of deleted bot ") + id);
        (*next)();
      });
    };
    (*next)();
  });
}

namespace {

MessagingError failed(const QString& text) { return {MessagingError::Kind::Failed, text, {}}; }

// Runs `use` with the open messenger, or answers the opening's failure.
template <class T>
void withMessenger(const MessengerOpening& opening, QObject* context,
                   std::function<void(const std::shared_ptr<bridge::Messenger>&, Reply<T>)> use, Reply<T> done) {
  // `done` is answered here only when the opening fails; otherwise `use` takes over the duty to
  // answer it.
  opening.then(context, [use, done](const MessengerOpening::Result& r) {
    if (!r) return done(std::unexpected(failed(QStringLiteral("the messenger did not open"))));
    use(*r, done);
  });
}

// The steps copy `opening` but keep `chats` by reference, so the port must outlive the run.
std::unique_ptr<BotCleanupRun> coreCleanup(ProviderScope& s, const MessengerOpening& opening,
                                           SessionPort<ChatListPort>& chats, QObject* context) {
  BotCleanupRun::Parts p;
  p.prefs = preferencesOf(s);
  // Read once, so a run serves a single account; another account needs a new run.
  p.account = s.read(accountProvider).userId();
  p.clock = s.read(messagingClockProvider).shared();
  p.listBots = [opening, context](Reply<std::vector<OwnBot>> done) {
    withMessenger<std::vector<OwnBot>>(
        opening, context,
        [context](const std::shared_ptr<bridge::Messenger>& m, Reply<std::vector<OwnBot>> done) {
          m->listBots().then(context, [done](const auto& r) {
            if (!r) return done(std::unexpected(failed(bridge::errorText(r.error()))));
            std::vector<OwnBot> out;
            for (const bridge::BotInfo& b : *r) out.push_back({b.userId, b.name, b.createdAtMs, b.provisionerId});
            done(out);
          });
        },
        done);
  };
  p.listProvisioners = [opening, context](Reply<QStringList> done) {
    withMessenger<QStringList>(
        opening, context,
        [context](const std::shared_ptr<bridge::Messenger>& m, Reply<QStringList> done) {
          m->listBotProvisioners().then(context, [done](const auto& r) {
            if (!r) return done(std::unexpected(failed(bridge::errorText(r.error()))));
            QStringList out;
            for (const bridge::BotProvisionerInfo& p : *r) out << p.provisionerId;
            done(out);
          });
        },
        done);
  };
  p.deleteBot = [opening, context](const QString& id, DoneReply done) {
    withMessenger<bool>(
        opening, context,
        [context, id](const std::shared_ptr<bridge::Messenger>& m, Reply<bool> done) {
          m->deleteBot(id).then(context, [done](const auto& r) {
            if (!r) return done(std::unexpected(failed(bridge::errorText(r.error()))));
            done(true);
          });
        },
        [done](MessagingResult<bool> r) {
          // The bool exists only to give `withMessenger` a value type. It is dropped here, and an
          // error is passed on unchanged.
          if (!r) return done(std::unexpected(r.error()));
          done({});
        });
  };
  p.listChats = [&chats](Reply<std::vector<ChatSummary>> done) { chats->listChats(std::move(done)); };
  p.deleteChat = [&chats](const QString& id, DoneReply done) { chats->deleteChat(id, std::move(done)); };
  p.log = [](const QString& line) { startupLog(line); };
  return std::make_unique<BotCleanupRun>(std::move(p));
}

}  // namespace

void ownBotIds(const std::optional<MessengerOpening>& opening, bool demo, QObject* context,
               const std::vector<ChatSummary>& chats, Reply<QSet<QString>> done) {
  if (!opening) {
    // Without an opening and outside the demo the answer is an empty set, not an error.
    QSet<QString> ids;
    if (demo)
      for (const ChatSummary& c : chats)
        if (c.bot && !c.group) ids.insert(c.id);
    // Queued, so `done` runs only after this function has returned, and not at all if `context` is
    // destroyed first.
    QMetaObject::invokeMethod(context, [done, ids] { done(ids); }, Qt::QueuedConnection);
    return;
  }
  withMessenger<QSet<QString>>(
      *opening, context,
      [context](const std::shared_ptr<bridge::Messenger>& m, Reply<QSet<QString>> done) {
        m->listBots().then(context, [done](const auto& r) {
          if (!r) return done(std::unexpected(failed(bridge::errorText(r.error()))));
          QSet<QString> ids;
          for (const bridge::BotInfo& b : *r) ids.insert(b.userId);
          done(ids);
        });
      },
      done);
}

const Provider<BotCleanupHolder> botDuplicatesCleanupProvider{
    "botDuplicatesCleanupProvider", [](ProviderScope& s) {
      auto holder = std::make_unique<BotCleanupHolder>();
      AccountNotifier& account = s.read(accountProvider);
      MessagingSession& session = s.read(messagingSessionProvider);
      SessionPort<ChatListPort>& chats = s.read(chatListPortProvider);
      auto restart = [&s, &account, &session, &chats, h = holder.get()] {
        // The old run goes first, which cancels its wait and silences its replies. When signed out
        // or without an opening, none takes its place.
        h->run.reset();
        const auto opening = session.messengerOpening();
        if (!account.signedIn() || !opening) return;
        h->run = coreCleanup(s, *opening, chats, h);
        h->run->schedule();
      };
      // The holder is the context of both connections, so they end with it and the raw `h` in
      // `restart` is not used afterwards.
      QObject::connect(&account, &AccountNotifier::accountChanged, holder.get(), restart);
      QObject::connect(&session, &MessagingSession::changed, holder.get(), restart);
      // The signals tell only of later changes; a session that is already there is picked up by
      // this call.
      restart();
      return holder;
    }};

}  // namespace orlind::app
