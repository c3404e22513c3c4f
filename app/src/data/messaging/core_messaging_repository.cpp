#include "data/messaging/core_messaging_repository.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <limits>

#include "core/background_work.h"
#include "core/startup_log.h"
#include "data/messaging/chat_state.h"
#include "data/media/media_core_forms.h"
#include "data/messaging/core_conversions.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;

MessagingError failure(const QString& text) {
  return MessagingError{MessagingError::Kind::Failed, text, {}};
}

MessagingError openingError(const gen::CallError<MessagingError>& e) {
  if (const auto* m = std::get_if<MessagingError>(&e)) return *m;
  return failure(gen::errorText(e));
}

std::uint32_t unsignedOf(int v) { return static_cast<std::uint32_t>(std::max(v, 0)); }

template <class T, class F>
std::vector<T> each(const QList<auto>& in, F f) {
  std::vector<T> out;
  out.reserve(static_cast<size_t>(in.size()));
  for (const auto& v : in) out.push_back(f(v));
  return out;
}

struct Closes {
  int inFlight = 0;
  std::vector<std::function<void()>> waiting;
};
Closes& closes() {
  static Closes c;
  return c;
}

void closeDone() {
  Closes& c = closes();
  if (--c.inFlight > 0) return;
  auto waiting = std::move(c.waiting);
  c.waiting.clear();
  for (auto& f : waiting) f();
}

}  // namespace

void afterEarlierCloses(std::function<void()> f) {
  if (closes().inFlight == 0) return f();
  closes().waiting.push_back(std::move(f));
}

void CoreMessagingRepository::close(const Handle& m) {
  ++closes().inFlight;
  m->close().then(QCoreApplication::instance(), [](const auto&) { closeDone(); });
}

CoreMessagingRepository::CoreMessagingRepository(MessengerOpening opening, QString userId,
                                                 std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : MessagingRepository(parent), _userId(std::move(userId)), _clock(std::move(clock)) {
  opening.then(this, [this](const MessengerOpening::Result& r) { opened(r); });
}

CoreMessagingRepository::~CoreMessagingRepository() { dispose(); }

void CoreMessagingRepository::opened(const MessengerOpening::Result& r) {
  if (!r) {
    const MessagingError e = openingError(r.error());
    startupLog(QStringLiteral("messenger open failed: ") + e.message);
    _ready.complete(std::unexpected(gen::CallError<MessagingError>(e)));
    return;
  }
  Handle m = *r;
  if (!m) {
    _ready.complete(std::unexpected(gen::CallError<MessagingError>(failure("no messenger"))));
    return;
  }
  if (_disposed) {
    // Disposed while opening: the messenger closes at once and nothing is emitted.
    close(m);
    _ready.complete(m);
    return;
  }
  _messenger = m;
  _events = m->events();
  _events->listen(
      this, [this](const gen::MessengerEvent& e) { onEvent(e); },
      [](const gen::StreamEnd& end) {
        if (!end.error) return;
        const QString text = std::visit([](const auto& e) { return e.message; }, *end.error);
        startupLog(QStringLiteral("messenger events: ") + text);
      });
  m->myHandle().then(this, [this](const gen::Pending<QString, gen::MessengerError>::Result& h) {
    if (h && _handle.isEmpty()) _handle = *h;
  });
  _ready.complete(m);
  syncConnected();
  schedulePoll();
}

void CoreMessagingRepository::schedulePoll() {
  if (_disposed) return;
  _poll = _clock->schedule(kPollMs, [this] {
    _poll.reset();
    syncConnected();
    schedulePoll();
  });
}

void CoreMessagingRepository::syncConnected() {
  if (!_messenger || _disposed) return;
  const auto r = _messenger->isConnected();
  if (!r) return;
  const bool now = *r;
  if (now == _connected) return;
  _connected = now;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ConnectionChanged;
  e.connected = now;
  emit event(e);
}

void CoreMessagingRepository::onEvent(const gen::MessengerEvent& in) {
  if (_disposed) return;
  const auto e = core_forms::event(in);
  if (!e) return;
  if (e->kind == MessagingEvent::Kind::ConnectionChanged) _connected = e->connected;
  emit event(*e);
}

LinkSpeed CoreMessagingRepository::uploadSpeed() const {
  if (!_messenger || _disposed) return _speed;
  if (const auto r = _messenger->uploadSpeed()) _speed = core_forms::linkSpeed(*r);
  return _speed;
}

QDateTime CoreMessagingRepository::serverNow() const {
  if (_messenger && !_disposed) {
    if (const auto r = _messenger->serverNowMs()) return core_forms::timeFromMs(*r);
  }
  return _clock->now();
}

void CoreMessagingRepository::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_poll) _clock->cancel(*_poll);
  _poll.reset();
  if (_events) _events->cancel();
  _events.reset();
  if (_messenger) close(_messenger);
}

void CoreMessagingRepository::whenOpen(std::function<void(const Handle&)> use,
                                       std::function<void(MessagingError)> fail) {
  _ready.then(this, [use = std::move(use), fail = std::move(fail)](const MessengerOpening::Result& r) {
    if (!r) return fail(openingError(r.error()));
    use(*r);
  });
}

template <class T, class Call, class Convert>
void CoreMessagingRepository::ask(Reply<T> done, bool refusable, Call call, Convert convert) {
  auto reply = std::make_shared<Reply<T>>(std::move(done));
  auto fail = [reply](MessagingError e) {
    if (*reply) (*reply)(std::unexpected(std::move(e)));
  };
  whenOpen(
      [this, reply, refusable, call = std::move(call), convert = std::move(convert)](const Handle& m) {
        call(*m).then(this, [reply, refusable, convert](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), refusable)));
          (*reply)(MessagingResult<T>(convert(*r)));
        });
      },
      fail);
}

template <class Call>
void CoreMessagingRepository::act(DoneReply done, Call call) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  auto fail = [reply](MessagingError e) {
    if (*reply) (*reply)(std::unexpected(std::move(e)));
  };
  whenOpen(
      [this, reply, call = std::move(call)](const Handle& m) {
        call(*m).then(this, [reply](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
          (*reply)(Done());
        });
      },
      fail);
}

void CoreMessagingRepository::listChats(Reply<std::vector<ChatSummary>> done) {
  // Thousands of chats: turning them into the app's form and ordering them (newest first, as
  // the chat list keeps them) runs on a worker, and the list is handed over whole.
  auto reply = std::make_shared<Reply<std::vector<ChatSummary>>>(std::move(done));
  auto fail = [reply](MessagingError e) {
    if (*reply) (*reply)(std::unexpected(std::move(e)));
  };
  whenOpen(
      [this, reply](const Handle& m) {
        m->listChats().then(this, [this, reply](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
          inBackground<std::vector<ChatSummary>>(
              this,
              [listed = *r] {
                std::vector<ChatSummary> chats = each<ChatSummary>(listed, core_forms::summary);
                sortChatsByKey(chats, lastAtMs, std::greater<qint64>());
                return chats;
              },
              [reply](std::vector<ChatSummary> chats) {
                if (*reply) (*reply)(MessagingResult<std::vector<ChatSummary>>(std::move(chats)));
              });
        });
      },
      fail);
}

void CoreMessagingRepository::listChatStart(int limit, Reply<ChatListStart> done) {
  ask(std::move(done), false, [limit](const gen::Messenger& m) { return m.firstChats(unsignedOf(limit)); },
      [](const gen::ChatListStart& s) {
        return ChatListStart{each<ChatSummary>(s.chats, core_forms::summary),
                             static_cast<int>(std::min<std::uint32_t>(s.archived, std::numeric_limits<int>::max()))};
      });
}

void CoreMessagingRepository::listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) {
  ask(std::move(done), false, [chatId](const gen::Messenger& m) { return m.listedChat(chatId); },
      [](const std::optional<gen::ChatSummary>& c) {
        return c ? std::optional<ChatSummary>(core_forms::summary(*c)) : std::optional<ChatSummary>();
      });
}

void CoreMessagingRepository::listMessages(const QString& chatId, int limit,
                                           std::optional<QString> beforeId,
                                           Reply<std::vector<ChatMessage>> done) {
  ask(std::move(done), false,
      [chatId, beforeId, limit](const gen::Messenger& m) {
        return m.listMessages(chatId, beforeId, unsignedOf(limit));
      },
      [](const QList<gen::ChatMessage>& l) { return each<ChatMessage>(l, core_forms::message); });
}

void CoreMessagingRepository::searchMessages(const QString& query, std::optional<QString> peerUserId,
                                             Reply<std::vector<ChatMessage>> done) {
  ask(std::move(done), false,
      [query, peerUserId](const gen::Messenger& m) { return m.searchMessages(query, peerUserId); },
      [](const QList<gen::ChatMessage>& l) {
        // Never more than a screen's worth, whatever the core answers.
        return each<ChatMessage>(l.first(std::min<qsizetype>(l.size(), kSearchLimit)),
                                 core_forms::message);
      });
}

void CoreMessagingRepository::deleteChat(const QString& chatId, DoneReply done) {
  act(std::move(done), [chatId](const gen::Messenger& m) { return m.deleteChat(chatId); });
}

void CoreMessagingRepository::setChatFlags(const QString& chatId, std::optional<bool> archived,
                                           std::optional<bool> muted, std::optional<bool> pinned,
                                           DoneReply done) {
  // The core takes them as muted, pinned, archived.
  act(std::move(done), [chatId, archived, muted, pinned](const gen::Messenger& m) {
    return m.setChatFlags(chatId, muted, pinned, archived);
  });
}

void CoreMessagingRepository::setChatTimer(const QString& chatId, int seconds, DoneReply done) {
  if (seconds < 0) {
    // Refused rather than read as "off": the caller meant some timer.
    QMetaObject::invokeMethod(
        this, [done] { if (done) done(std::unexpected(MessagingError::badArgument("negative timer"))); },
        Qt::QueuedConnection);
    return;
  }
  act(std::move(done), [chatId, seconds](const gen::Messenger& m) {
    return m.setChatTimer(chatId, unsignedOf(seconds));
  });
}

void CoreMessagingRepository::setChatBlockScreenshots(const QString& chatId, bool block,
                                                      DoneReply done) {
  act(std::move(done),
      [chatId, block](const gen::Messenger& m) { return m.setChatBlockScreenshots(chatId, block); });
}

void CoreMessagingRepository::markRead(const QString& chatId, DoneReply done) {
  act(std::move(done), [chatId](const gen::Messenger& m) { return m.markRead(chatId); });
}

void CoreMessagingRepository::setTyping(const QString& chatId, bool typing, DoneReply done) {
  act(std::move(done), [chatId, typing](const gen::Messenger& m) { return m.setTyping(chatId, typing); });
}

void CoreMessagingRepository::setPushToken(const QString& token, DoneReply done) {
  act(std::move(done), [token](const gen::Messenger& m) { return m.setPushToken(token); });
}

void CoreMessagingRepository::pushWake(DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply](const Handle& m) {
        // The core's wake-up cannot fail once the messenger is open.
        m->pushWake().then(this, [reply](const auto&) {
          if (*reply) (*reply)(Done());
        });
      },
      [reply](MessagingError e) {
        if (*reply) (*reply)(std::unexpected(std::move(e)));
      });
}

void CoreMessagingRepository::sendText(const QString& chatId, const QString& text,
                                       std::optional<QString> replyToId, Reply<ChatMessage> done) {
  ask(std::move(done), true,
      [chatId, text, replyToId](const gen::Messenger& m) { return m.sendText(chatId, text, replyToId); },
      core_forms::message);
}

void CoreMessagingRepository::editMessage(const QString& messageId, const QString& text,
                                          DoneReply done) {
  act(std::move(done), [messageId, text](const gen::Messenger& m) { return m.editMessage(messageId, text); });
}

void CoreMessagingRepository::deleteMessage(const QString& messageId, bool forEveryone,
                                            DoneReply done) {
  act(std::move(done), [messageId, forEveryone](const gen::Messenger& m) {
    return m.deleteMessage(messageId, forEveryone);
  });
}

void CoreMessagingRepository::react(const QString& messageId, std::optional<QString> emoji,
                                    DoneReply done) {
  act(std::move(done), [messageId, emoji](const gen::Messenger& m) { return m.react(messageId, emoji); });
}

void CoreMessagingRepository::pinMessage(const QString& chatId, std::optional<QString> messageId,
                                         DoneReply done) {
  act(std::move(done),
      [chatId, messageId](const gen::Messenger& m) { return m.pinMessage(chatId, messageId); });
}

void CoreMessagingRepository::retry(const QString& messageId, DoneReply done) {
  act(std::move(done), [messageId](const gen::Messenger& m) { return m.retry(messageId); });
}

void CoreMessagingRepository::sendPoll(const QString& chatId, const ChatPoll& poll,
                                       const QString& fallback, Reply<ChatMessage> done) {
  ask(std::move(done), true,
      [chatId, fallback, p = core_forms::pollToCore(poll)](const gen::Messenger& m) {
        return m.sendPoll(chatId, fallback, p);
      },
      core_forms::message);
}

void CoreMessagingRepository::vote(const QString& messageId, std::optional<int> option,
                                   DoneReply done) {
  if (option && *option < 0) {
    // A negative index names no option; it is not read as a withdrawal.
    QMetaObject::invokeMethod(
        this, [done] { if (done) done(std::unexpected(MessagingError::badArgument("no such option"))); },
        Qt::QueuedConnection);
    return;
  }
  std::optional<std::uint32_t> index;
  if (option) index = unsignedOf(*option);
  act(std::move(done), [messageId, index](const gen::Messenger& m) { return m.vote(messageId, index); });
}

void CoreMessagingRepository::closePoll(const QString& messageId, const QString& fallback,
                                        DoneReply done) {
  act(std::move(done),
      [messageId, fallback](const gen::Messenger& m) { return m.closePoll(messageId, fallback); });
}

void CoreMessagingRepository::sendChecklist(const QString& chatId, const ChatChecklist& checklist,
                                            const QString& fallback, Reply<ChatMessage> done) {
  ask(std::move(done), true,
      [chatId, fallback, c = core_forms::checklistToCore(checklist)](const gen::Messenger& m) {
        return m.sendChecklist(chatId, fallback, c);
      },
      core_forms::message);
}

void CoreMessagingRepository::setChecklistDone(const QString& messageId, const QSet<int>& done,
                                               const QString& fallback, DoneReply reply) {
  act(std::move(reply), [messageId, fallback, ticked = core_forms::tickedToCore(done)](
                            const gen::Messenger& m) {
    return m.setChecklistDone(messageId, fallback, ticked);
  });
}

void CoreMessagingRepository::sendContact(const QString& chatId, const SharedContact& contact,
                                          const QString& fallback, Reply<ChatMessage> done) {
  ask(std::move(done), true,
      [chatId, fallback, card = gen::ContactCard{contact.userId, contact.name, contact.phone}](
          const gen::Messenger& m) { return m.sendContact(chatId, fallback, card); },
      core_forms::message);
}

void CoreMessagingRepository::sendLocation(const QString& chatId, const ChatLocation& location,
                                           const QString& fallback, Reply<ChatMessage> done) {
  const gen::Location wire = core_forms::location(location);
  ask(std::move(done), true,
      [chatId, fallback, wire](const gen::Messenger& m) { return m.sendLocation(chatId, fallback, wire); },
      core_forms::message);
}

void CoreMessagingRepository::updateLocation(const QString& messageId, const ChatLocation& location,
                                             const QString& fallback, DoneReply done) {
  const gen::Location wire = core_forms::location(location);
  act(std::move(done), [messageId, fallback, wire](const gen::Messenger& m) {
    return m.updateLocation(messageId, fallback, wire);
  });
}

void CoreMessagingRepository::sendMeeting(const QString& chatId, const MeetingCard& card,
                                          const QString& fallback, Reply<ChatMessage> done) {
  ask(std::move(done), true,
      [chatId, fallback, wire = core_forms::meetingToCore(card)](const gen::Messenger& m) {
        return m.sendMeeting(chatId, fallback, wire);
      },
      core_forms::message);
}

void CoreMessagingRepository::editMeeting(const QString& messageId, const MeetingCard& card,
                                          const QString& fallback, DoneReply done) {
  act(std::move(done), [messageId, fallback, wire = core_forms::meetingToCore(card)](const gen::Messenger& m) {
    return m.editMeeting(messageId, fallback, wire);
  });
}

void CoreMessagingRepository::forwardAttachment(const QString& messageId, const QStringList& targets,
                                                Reply<std::vector<ChatMessage>> done) {
  ask(std::move(done), false,
      [messageId, targets](const gen::Messenger& m) {
        return m.forwardAttachment(messageId, QList<QString>(targets.begin(), targets.end()));
      },
      [](const QList<gen::ChatMessage>& l) { return each<ChatMessage>(l, core_forms::message); });
}

void CoreMessagingRepository::sendFile(const QString& chatId, const QString& localPath,
                                       const QString& fileName, const QString& mimeType,
                                       std::optional<QString> caption,
                                       std::optional<QString> replyToId, Reply<ChatMessage> done) {
  gen::OutgoingMedia media;
  media.kind = gen::AttachmentKind::file;
  media.mimeType = mimeType;
  media.variants = {gen::OutgoingVariant{gen::MediaQuality::original, localPath}};
  media.fileName = fileName;
  ask(std::move(done), true,
      [chatId, media, caption, replyToId](const gen::Messenger& m) {
        return m.sendMedia(chatId, media, gen::SendQuality::original, caption, replyToId, std::nullopt);
      },
      core_forms::message);
}

// ---- media sending ---------------------------------------------------------------

void CoreMessagingRepository::sendMedia(const QString& chatId, const OutgoingMedia& media,
                                        std::optional<QString> caption, SendQuality quality,
                                        std::optional<QString> replyToId, std::optional<QString> sourceId,
                                        SendOptions options, Reply<ChatMessage> done) {
  const gen::OutgoingMedia out = media_forms::outgoing(media);
  const gen::SendQuality q = media_forms::quality(quality);
  const gen::SendOptions opts = media_forms::options(options);
  ask(std::move(done), true,
      [chatId, out, q, caption, replyToId, sourceId, opts](const gen::Messenger& m) {
        // The extended call only when it carries more than the plain one.
        return opts.viewOnce ? m.sendMediaEx(chatId, out, q, caption, replyToId, sourceId, opts)
                             : m.sendMedia(chatId, out, q, caption, replyToId, sourceId);
      },
      core_forms::message);
}

void CoreMessagingRepository::addHdVariant(const QString& messageId, const QString& path, DoneReply done) {
  act(std::move(done), [messageId, path](const gen::Messenger& m) { return m.addHdVariant(messageId, path); });
}

void CoreMessagingRepository::setMediaPolicy(const MediaPolicy& policy, DoneReply done) {
  const gen::MediaPolicy p = media_forms::policy(policy);
  act(std::move(done), [p](const gen::Messenger& m) { return m.setMediaPolicy(p); });
}

void CoreMessagingRepository::setReadReceipts(bool on, DoneReply done) {
  act(std::move(done), [on](const gen::Messenger& m) { return m.setReadReceipts(on); });
}

void CoreMessagingRepository::setNetworkType(NetworkType type, DoneReply done) {
  const gen::NetworkType t = media_forms::networkType(type);
  act(std::move(done), [t](const gen::Messenger& m) { return m.setNetworkType(t); });
}

void CoreMessagingRepository::setNetworkId(const QString& id, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply, id](const Handle& m) {
        m->setNetworkId(id).then(this, [reply](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(failure(gen::errorText(r.error()))));
          (*reply)(Done());
        });
      },
      [reply](MessagingError e) {
        if (*reply) (*reply)(std::unexpected(std::move(e)));
      });
}

// ---- attachment transfers and view-once media ---------------------------------

void CoreMessagingRepository::downloadAttachment(const QString& messageId,
                                                 std::optional<MediaQuality> quality, DoneReply done) {
  std::optional<gen::MediaQuality> q;
  if (quality) q = core_forms::qualityToCore(*quality);
  act(std::move(done),
      [messageId, q](const gen::Messenger& m) { return m.downloadAttachment(messageId, q); });
}

void CoreMessagingRepository::cancelTransfer(const QString& messageId, DoneReply done) {
  act(std::move(done), [messageId](const gen::Messenger& m) { return m.cancelTransfer(messageId); });
}

void CoreMessagingRepository::openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) {
  ask(std::move(done), false, [messageId](const gen::Messenger& m) { return m.openViewOnce(messageId); },
      core_forms::viewOnceOpened);
}

void CoreMessagingRepository::closeViewOnce(const QString& messageId, DoneReply done) {
  act(std::move(done), [messageId](const gen::Messenger& m) { return m.closeViewOnce(messageId); });
}

void CoreMessagingRepository::setVoiceText(const QString& messageId, const KeptVoiceText& words, DoneReply done) {
  act(std::move(done), [messageId, words](const gen::Messenger& m) {
    return m.setVoiceText(messageId, words.text, words.cut);
  });
}

void CoreMessagingRepository::voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) {
  ask(std::move(done), false, [messageId](const gen::Messenger& m) { return m.voiceText(messageId); },
      [](const std::optional<KeptVoiceText>& v) { return v; });
}

void CoreMessagingRepository::pressButton(const QString& messageId, const QString& buttonData,
                                          DoneReply done) {
  act(std::move(done), [messageId, buttonData](const gen::Messenger& m) {
    return m.pressButton(messageId, buttonData);
  });
}

void CoreMessagingRepository::groupInfo(const QString& chatId, Reply<GroupInfo> done) {
  auto reply = std::make_shared<Reply<GroupInfo>>(std::move(done));
  auto withFork = [this, chatId, reply](MessagingResult<GroupInfo> r) {
    if (!r) return (*reply)(std::move(r));
    // The fork mark lives in the groups-v2 record; a group without one, or
    // one whose record cannot be read now, shows what the group info says.
    ask<bool>([reply, info = *r](MessagingResult<bool> forked) mutable {
                info.forked = forked && *forked;
                (*reply)(MessagingResult<GroupInfo>(std::move(info)));
              },
              false, [chatId](const gen::Messenger& m) { return m.groupV2Info(chatId); },
              [](const auto& v) { return v.has_value() && v->fork; });
  };
  ask<GroupInfo>(std::move(withFork), false, [chatId](const gen::Messenger& m) { return m.groupInfo(chatId); },
      [](const gen::GroupInfo& g) {
        GroupInfo out;
        out.chatId = g.chatId;
        out.name = g.name;
        out.avatar = g.avatar;
        out.description = g.description;
        for (const auto& m : g.members) {
          out.members.push_back(GroupMember{
              .id = m.userId,
              .role = m.role == gen::GroupRole::owner   ? GroupRole::Owner
                      : m.role == gen::GroupRole::admin ? GroupRole::Admin
                                                        : GroupRole::Member,
              .name = m.name,
              .phone = m.phone,
              .avatar = m.avatar,
              .isMe = m.isMe});
        }
        out.memberCount = int(g.members.size());
        out.onlyAdminsCanEdit = g.onlyAdminsCanEdit;
        out.left = g.left;
        if (g.myRole) {
          out.myRole = *g.myRole == gen::GroupRole::owner   ? GroupRole::Owner
                       : *g.myRole == gen::GroupRole::admin ? GroupRole::Admin
                                                            : GroupRole::Member;
        }
        out.expiresInS = int(std::min<std::uint32_t>(g.expiresInS, std::numeric_limits<int>::max()));
        return out;
      });
}

void CoreMessagingRepository::setHandle(const QString& handle, Reply<HandleResult> done) {
  QPointer<CoreMessagingRepository> self(this);
  auto remember = [self, done = std::move(done)](MessagingResult<HandleResult> r) {
    if (self && r && r->ok) self->_handle = r->handle;
    if (done) done(std::move(r));
  };
  ask(Reply<HandleResult>(std::move(remember)), false,
      [handle](const gen::Messenger& m) { return m.setHandle(handle); },
      [](const gen::HandleStatus& h) { return core_forms::handleResult(h, true); });
}

void CoreMessagingRepository::checkHandle(const QString& handle, Reply<HandleResult> done) {
  ask(std::move(done), false, [handle](const gen::Messenger& m) { return m.checkHandle(handle); },
      [](const gen::HandleStatus& h) { return core_forms::handleResult(h, false); });
}

void CoreMessagingRepository::phoneHidden(Reply<bool> done) {
  ask(std::move(done), false, [](const gen::Messenger& m) { return m.phoneHidden(); },
      [](bool hidden) { return hidden; });
}

void CoreMessagingRepository::setPhoneHidden(bool hidden, Reply<bool> done) {
  ask(std::move(done), false, [hidden](const gen::Messenger& m) { return m.setPhoneHidden(hidden); },
      [](bool now) { return now; });
}

void CoreMessagingRepository::lookupHandle(const QString& handle,
                                           Reply<std::optional<HandleMatch>> done) {
  ask(std::move(done), false, [handle](const gen::Messenger& m) { return m.lookupHandle(handle); },
      [](const std::optional<gen::HandleMatch>& h) -> std::optional<HandleMatch> {
        if (!h) return std::nullopt;
        return core_forms::handleMatch(*h);
      });
}

void CoreMessagingRepository::lookupContacts(const QStringList& phones,
                                             Reply<std::vector<ContactMatch>> done) {
  ask(std::move(done), false, [phones](const gen::Messenger& m) { return m.lookupContacts(phones); },
      [](const QList<ContactMatch>& l) { return std::vector<ContactMatch>(l.begin(), l.end()); });
}

void CoreMessagingRepository::listContacts(Reply<std::vector<Contact>> done) {
  ask(std::move(done), false, [](const gen::Messenger& m) { return m.listContacts(); },
      [](const QList<gen::Contact>& l) { return each<Contact>(l, core_forms::contact); });
}

void CoreMessagingRepository::myProfile(Reply<std::optional<Profile>> done) {
  ask(std::move(done), false, [](const gen::Messenger& m) { return m.myProfile(); },
      [](const std::optional<gen::Profile>& p) { return core_forms::profile(p); });
}

void CoreMessagingRepository::setMyProfile(const Profile& profile, DoneReply done) {
  act(std::move(done), [p = core_forms::profileToCore(profile)](const gen::Messenger& m) {
    return m.setMyProfile(p);
  });
}

void CoreMessagingRepository::setPeerName(const QString& peer, std::optional<QString> name,
                                          DoneReply done) {
  act(std::move(done), [peer, name](const gen::Messenger& m) { return m.setPeerName(peer, name); });
}

void CoreMessagingRepository::setPeerAvatar(const QString& peer,
                                            const std::optional<QByteArray>& jpeg, DoneReply done) {
  act(std::move(done),
      [peer, jpeg](const gen::Messenger& m) { return m.setPeerAvatar(peer, jpeg); });
}

void CoreMessagingRepository::safetyNumber(const QString& peer, bool refresh,
                                           Reply<SafetyNumber> done) {
  ask(std::move(done), false,
      [peer, refresh](const gen::Messenger& m) { return m.safetyNumber(peer, refresh); },
      core_forms::safetyNumber);
}

void CoreMessagingRepository::markVerified(const QString& peer, const QByteArray& fingerprint,
                                           Reply<bool> done) {
  ask(std::move(done), false,
      [peer, fingerprint](const gen::Messenger& m) { return m.markPeerVerified(peer, fingerprint); },
      [](bool v) { return v; });
}

void CoreMessagingRepository::clearVerified(const QString& peer, DoneReply done) {
  act(std::move(done), [peer](const gen::Messenger& m) { return m.clearPeerVerified(peer); });
}

void CoreMessagingRepository::acceptBroken(const QString& peer, bool accept, DoneReply done) {
  act(std::move(done), [peer, accept](const gen::Messenger& m) { return m.acceptBroken(peer, accept); });
}

void CoreMessagingRepository::peerTrust(const QString& peer, Reply<VerifiedState> done) {
  ask(std::move(done), false, [peer](const gen::Messenger& m) { return m.peerTrust(peer); },
      core_forms::verifiedState);
}

}  // namespace orlind::app
