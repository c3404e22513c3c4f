#pragma once

// The core's value forms (the generated bridge records) turned into the app's
// own models and back, and the messenger's events into app events. Pure
// functions: no core call, no state.

#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "bridge/runtime/result.h"
#include "orlind_bridge_gen/records/attachment.h"
#include "orlind_bridge_gen/records/call_record.h"
#include "orlind_bridge_gen/records/chat_message.h"
#include "orlind_bridge_gen/records/chat_notice.h"
#include "orlind_bridge_gen/records/chat_summary.h"
#include "orlind_bridge_gen/records/checklist.h"
#include "orlind_bridge_gen/records/contact.h"
#include "orlind_bridge_gen/records/contact_card.h"
#include "orlind_bridge_gen/records/contact_match.h"
#include "orlind_bridge_gen/records/group_event.h"
#include "orlind_bridge_gen/records/handle_match.h"
#include "orlind_bridge_gen/records/handle_status.h"
#include "orlind_bridge_gen/records/link_speed.h"
#include "orlind_bridge_gen/records/location.h"
#include "orlind_bridge_gen/records/media_quality.h"
#include "orlind_bridge_gen/records/meeting.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_event.h"
#include "orlind_bridge_gen/records/poll.h"
#include "orlind_bridge_gen/records/profile.h"
#include "orlind_bridge_gen/records/reply_preview.h"
#include "orlind_bridge_gen/records/safety_number.h"
#include "orlind_bridge_gen/records/verified_state.h"
#include "orlind_bridge_gen/records/view_once_opened.h"

namespace orlind::app::core_forms {

namespace gen = orlind::app::bridge;

// Epoch milliseconds on the local clock.
QDateTime timeFromMs(qint64 ms);

ChatMessage message(const gen::ChatMessage& m);
// A poll, checklist or contact card as the core hands it, held to the bounds the
// views rely on (at most 10 options and 30 items, one vote per voter for an option
// that exists, ticks of existing items); none when what is left is no such content.
std::optional<ChatPoll> poll(const gen::Poll& p);
std::optional<ChatChecklist> checklist(const gen::Checklist& c);
std::optional<SharedContact> sharedContact(const gen::ContactCard& c);
gen::Poll pollToCore(const ChatPoll& p);
gen::Checklist checklistToCore(const ChatChecklist& c);
// Ticked indexes in ascending order; negative ones name no item and are left out.
QList<std::uint32_t> tickedToCore(const QSet<int>& done);
// A location between the app's form and the call interface's (live-until 0 is none).
ChatLocation location(const gen::Location& l);
gen::Location location(const ChatLocation& l);
// A meeting card as the core hands it, held to the bounds the core keeps (topic 200,
// agenda 2000, zone name 64 characters, offset within ±18 hours); none without a topic
// or a start after the epoch. Back to the core without replies: those are reactions.
std::optional<MeetingCard> meeting(const gen::Meeting& m);
gen::Meeting meetingToCore(const MeetingCard& card);
ChatSummary summary(const gen::ChatSummary& s);
ReplyPreview preview(const gen::ReplyPreview& p);
Attachment attachment(const gen::Attachment& a);
ChatNotice notice(const gen::ChatNotice& n);
GroupEvent groupEvent(const gen::GroupEvent& e);
CallRecord callRecord(const gen::CallRecord& c);
Contact contact(const gen::Contact& c);
// `withSetAt`: only the answer of setting a handle carries the time it was set.
HandleResult handleResult(const gen::HandleStatus& h, bool withSetAt);
std::optional<Profile> profile(const std::optional<gen::Profile>& p);
gen::Profile profileToCore(const Profile& p);
SafetyNumber safetyNumber(const gen::SafetyNumber& s);
VerifiedState verifiedState(gen::VerifiedState v);
LinkSpeed linkSpeed(gen::LinkSpeed s);
// Attachment transfers and view-once media
gen::MediaQuality qualityToCore(MediaQuality q);
ViewOnceOpened viewOnceOpened(const gen::ViewOnceOpened& v);

// Typing progress in percent: the core's fraction times 100, rounded half away
// from zero and held within 0-100 (0 for a value that is not a number).
int typingPercent(double fraction);

// At most one app event for one messenger event; none for the kinds the
// repository does not forward (call signals, button presses) or that lack
// the fields their app event needs.
std::optional<MessagingEvent> event(const gen::MessengerEvent& e);

// A core refusal as the app's error. `refusable`: the operation sends content,
// so a broken verification becomes its own error naming the peer.
MessagingError error(const gen::MessengerError& e, bool refusable);
MessagingError error(const gen::CallError<gen::MessengerError>& e, bool refusable);

}  // namespace orlind::app::core_forms
