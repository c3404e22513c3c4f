/*
 * Builds the post form of a channel message and picks the reactions on offer, without changing its
 * input.
 */
#include "features/chats/channel_post_form.h"

namespace orlind::app {

ChatMessage asChannelPost(const ChatMessage& m, const QString& channelTitle, bool signPosts) {
  ChatMessage post = m;
  post.senderId = m.chatId;
  // Title "News" with author "Ann" reads "News · Ann"; a missing or blank author leaves the title
  // alone, even with signing on.
  const QString author = m.senderName.value_or(QString()).trimmed();
  post.senderName =
      signPosts && !author.isEmpty() ? channelTitle + QStringLiteral(" · ") + author : channelTitle;
  post.reactions.clear();
  post.threadRoot.reset();
  post.topicId.reset();
  return post;
}

const QStringList& standardReactions() {
  static const QStringList set{"👍", "❤️", "🔥", "😂", "😮", "😢", "🎉", "🙏"};
  return set;
}

const QStringList& defaultReactionPalette() { return standardReactions(); }

QStringList channelPalette(const GroupSwitches& switches) {
  return switches.reactionPalette.isEmpty() ? defaultReactionPalette() : switches.reactionPalette;
}

}  // namespace orlind::app
