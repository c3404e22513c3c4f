#pragma once

// How a channel's message reads as a post in the conversation, and the reactions its
// members may use. Pure functions; the post screens' other forms are in
// features/groups/channel_posts.h.

#include <QString>
#include <QStringList>

#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

// The message as a post of the channel: sent by the channel, named by its
// title (with the author's name when the channel signs its posts), without
// the bubble's reactions and without thread or topic references.
ChatMessage asChannelPost(const ChatMessage& m, const QString& channelTitle, bool signPosts);

// What members can react with while the palette is empty: the core's own
// default, since the core reports only reactions of its palette.
const QStringList& standardReactions();
// The core only counts reactions of its palette, so the app offers the same
// eight when the group names none.
const QStringList& defaultReactionPalette();
QStringList channelPalette(const GroupSwitches& switches);

}  // namespace orlind::app
