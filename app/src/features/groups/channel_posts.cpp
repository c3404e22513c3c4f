/*
 * Turns raw counters, members and messages into the strings and chip lists a post shows. Nothing
 * is cached between calls, so a screen asks again when its data changes.
 */
#include "features/groups/channel_posts.h"

#include <QHash>
#include <algorithm>

#include "features/groups/group_v2_settings.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QString compactCount(qint64 n) {
  if (n < 1000) return QString::number(n);
  const bool millions = n >= 1'000'000;
  // Integer division does the cutting: 1999 / 100 is 19, shown as 1.9K, and 999,999 gives 999.9K,
  // not 1M.
  const qint64 tenths = n / (millions ? 100'000 : 100);
  QString text = QString::number(tenths / 10);
  if (tenths % 10 != 0) text += '.' + QString::number(tenths % 10);
  return text + (millions ? 'M' : 'K');
}

std::vector<ReactionChip> reactionChips(const PostCounters& counters, const QStringList& palette) {
  std::vector<ReactionChip> chips;
  for (const auto& [emoji, count] : counters.reactions) {
    if (count > 0 && palette.contains(emoji))
      chips.push_back({emoji, count, counters.mine == emoji});
  }
  std::stable_sort(chips.begin(), chips.end(),
                   [](const ReactionChip& a, const ReactionChip& b) { return a.count > b.count; });
  return chips;
}

MemberNamer memberNamer(const L10n& l10n, const GroupInfo* info,
                        const std::optional<QString>& myId) {
  QHash<QString, GroupMember> members;
  if (info) {
    for (const GroupMember& m : info->members) members.insert(m.id, m);
  }
  // The lambda holds copies, so it can outlive info and l10n, but it does not follow later member
  // or language changes.
  return [members, myId, you = l10n.you()](const QString& userId) -> QString {
    if (auto it = members.constFind(userId); it != members.constEnd()) {
      if (it->isMe) return you;
      if (it->name && !it->name->isEmpty()) return *it->name;
      if (it->phone && !it->phone->isEmpty()) return *it->phone;
      return userId;
    }
    // The own id is compared just for users missing from the list; a listed member is "You" by
    // isMe alone.
    return myId && *myId == userId ? you : userId;
  };
}

QString postPreview(const ChatMessage& post) {
  const QString text = post.text.trimmed();
  if (!text.isEmpty()) return text;
  if (post.attachment && post.attachment->fileName) return *post.attachment->fileName;
  return {};
}

}  // namespace orlind::app
