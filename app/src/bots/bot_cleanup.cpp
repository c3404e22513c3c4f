#include "bots/bot_cleanup.h"

namespace orlind::app {

std::vector<OwnBot> replacedBots(const std::vector<OwnBot>& bots, const QStringList& provisioners) {
  const auto key = [](const OwnBot& b) { return b.name.trimmed().toLower(); };
  std::vector<OwnBot> out;
  for (const OwnBot& old : bots) {
    if (old.provisionerId && !old.provisionerId->isEmpty()) continue;
    for (const OwnBot& newer : bots) {
      if (newer.userId == old.userId || key(newer) != key(old)) continue;
      if (!newer.provisionerId || !provisioners.contains(*newer.provisionerId)) continue;
      if (newer.createdAtMs <= old.createdAtMs) continue;
      out.push_back(old);
      break;
    }
  }
  return out;
}

QStringList chatsOfFormerBots(const std::vector<ChatSummary>& chats, const QSet<QString>& formerOwn,
                              const QSet<QString>& currentOwn) {
  QStringList out;
  // The chat's bot flag is not asked: the core marks only the bots it still lists as the
  // account's own, so a bot deleted elsewhere has a plain chat by now. The id says enough,
  // since a bot is an account of its own.
  for (const ChatSummary& c : chats)
    if (!c.group && formerOwn.contains(c.id) && !currentOwn.contains(c.id)) out.push_back(c.id);
  return out;
}

std::optional<ChatSummary> ownBotChannel(const std::vector<ChatSummary>& chats, const QSet<QString>& ownBotIds) {
  const auto seen = [](const ChatSummary& c) {
    return c.botOnlineAt && c.botOnlineAt->isValid() ? c.botOnlineAt->toMSecsSinceEpoch() : 0;
  };
  std::optional<ChatSummary> best;
  for (const ChatSummary& c : chats) {
    if (!c.bot || c.group || !ownBotIds.contains(c.id)) continue;
    if (!best || seen(c) > seen(*best)) best = c;
  }
  return best;
}

}  // namespace orlind::app
