#pragma once

// How a channel's posts read: the post form of a message (the channel as its
// sender), the reaction palette, compact counts, the chips of the post
// footer, the names of members and the commenters' avatar stack. Pure
// functions; the footer's controller is in post_footer.h.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "data/messaging/chat_state.h"
#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"
#include "features/chats/channel_post_form.h"

namespace orlind::app {

class L10n;

// 999, 1K, 1.1K, 12.3K, 1M, 2000M: cut to one decimal, never rounded up.
QString compactCount(qint64 n);

struct ReactionChip {
  QString emoji;
  int count = 0;
  bool mine = false;
  bool operator==(const ReactionChip&) const = default;
};
// The counted reactions the palette holds, most counted first; equal counts
// keep the counters' order.
std::vector<ReactionChip> reactionChips(const PostCounters& counters, const QStringList& palette);

// A member's name as the post screens show it: the own user is "You", a
// member their name or stored number, anyone else their id.
using MemberNamer = std::function<QString(const QString& userId)>;
MemberNamer memberNamer(const L10n& l10n, const GroupInfo* info,
                        const std::optional<QString>& myId);

// The commenters' avatar stack of n avatars of radius r: each one 1.3 r to
// the right of the one before, in a 1-unit ring.
inline double avatarStackWidth(int n, double r) {
  return n <= 0 ? 0 : (n - 1) * 1.3 * r + 2 * r + 2;
}
inline double avatarStackHeight(double r) {
  return 2 * r + 2;
}

// A post's line in the comments sheet: its text trimmed, else its file's name.
QString postPreview(const ChatMessage& post);

}  // namespace orlind::app
