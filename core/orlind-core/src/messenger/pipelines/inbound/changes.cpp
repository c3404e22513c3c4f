// Received changes of stored messages. Only the sender's right to the action is taken on
// trust from the lookup: the author for edits, deletions for everyone and button states,
// anyone who may see the chat for reactions (but no vote on a closed poll).
#include "messenger/pipelines/inbound/changes.h"

#include <algorithm>

#include "envelopes.pb.h"
#include "messenger/base/poll_votes.h"
#include "messenger/base/structured.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/forward/followers.h"
#include "store/tables.h"
#include "util/utf8.h"

namespace orlind::messenger::inbound {
namespace {

using store::StoreError;
using Found = std::expected<std::optional<store::StoredMessage>, StoreError>;

// Above this many characters a reaction is no emoji.
constexpr std::size_t kMaxReactionChars = 16;

std::unexpected<EngineError> fail(StoreError e) {
  return std::unexpected(EngineError(std::move(e)));
}

template <class Payload>
const v1::ConversationRef* conversation_of(const Payload& p) {
  return p.has_conversation() ? &p.conversation() : nullptr;
}

ArmResult updated(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                  store::StoredMessage m) {
  auto v = view(db, ctx.own_user, std::move(m), env.neighbours);
  if (!v) return fail(std::move(v.error()));
  ctx.events.push_back(events::MessageUpdated{event_view(*v)});
  return {};
}

// The outcome of a store change: an event for the changed row, nothing when none.
ArmResult report(store::Store& db, DispatchEnv& env, DispatchContext& ctx, Found changed) {
  if (!changed) return fail(std::move(changed.error()));
  if (!*changed) return {};
  return updated(db, env, ctx, std::move(**changed));
}

}  // namespace

ArmResult edit(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& e = ctx.content.edit();
  std::string text;
  std::optional<store::StoredMeeting> meeting;
  std::optional<store::StoredLocation> location;
  std::optional<store::StoredPoll> poll;
  std::optional<store::StoredChecklist> checklist;
  if (e.has_new_text()) {
    const auto& t = e.new_text();
    text = t.text();
    meeting = meetings::of_text(t);
    location = locations::of_text(t);
    poll = polls::of_text(t);
    checklist = checklists::of_text(t);
  }
  auto target = authored(db, e.message_id(), conversation_of(e), ctx.sender_user, ctx.from_peer,
                         env.neighbours);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return {};
  const store::StoredMessage& m = **target;
  if (util::is_blank(text) || m.view_once != 0) return {};
  // An edited message always has an edited time, and none before the message itself.
  const std::int64_t at = std::max(e.edited_at_ms() >= 2 ? e.edited_at_ms() : 1, m.sent_at);

  if (m.meeting && meeting)
    return report(db, env, ctx, store::messages(db).edit_meeting(m.id, text, *meeting, at));
  if (m.location) {
    if (!location) return {};
    const auto moved = locations::live_update(*m.location, *location, env.now_ms);
    if (!moved) return {};
    return report(db, env, ctx, store::messages(db).edit_location(m.id, text, *moved, at));
  }
  if (m.contact) return {};
  if (m.poll) {
    const auto close_at = polls::close_time(db, m, ctx.message_time);
    if (!close_at) return fail(std::move(close_at.error()));
    const auto closed = polls::closed_by(*m.poll, std::move(poll), *close_at);
    if (!closed) return {};
    return report(db, env, ctx, store::messages(db).edit_poll(m.id, text, *closed, at));
  }
  if (m.checklist) {
    // The title and the done marks may change, never the items.
    if (!checklist || checklist->items != m.checklist->items) return {};
    return report(db, env, ctx, store::messages(db).edit_checklist(m.id, text, *checklist, at));
  }
  return report(db, env, ctx, store::messages(db).edit(m.id, text, at));
}

ArmResult delete_for(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& d = ctx.content.delete_();
  if (d.for_everyone()) {
    auto target = authored(db, d.message_id(), conversation_of(d), ctx.sender_user, ctx.from_peer,
                           env.neighbours);
    if (!target) return fail(std::move(target.error()));
    if (!*target) return {};
    // Forwards that wait for this message's uploads upload their own copies.
    if (auto r = forward::hand_over(db, **target); !r) return fail(std::move(r.error()));
    auto tomb = store::messages(db).mark_deleted((*target)->id);
    if (!tomb) return fail(std::move(tomb.error()));
    if (!*tomb) return {};
    // The author took the message back: its media goes with it, after the commit.
    ctx.out.folders_to_delete.push_back(tomb->value().id);
    return updated(db, env, ctx, std::move(**tomb));
  }
  // Deleting for this account only is the account's own choice, never a peer's.
  if (ctx.from_peer) return {};
  auto target =
      in_chat(db, d.message_id(), conversation_of(d), ctx.own_user, false, env.neighbours);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return {};
  if (auto r = forward::hand_over(db, **target); !r) return fail(std::move(r.error()));
  auto gone = store::messages(db).remove((*target)->id);
  if (!gone) return fail(std::move(gone.error()));
  if (!*gone) return {};
  // Deleted on another device of the person: the backup may shrink as after a deletion here.
  if (store::is_exportable(**gone)) (void)backup::allow_shrink(db);
  ctx.out.folders_to_delete.push_back((*gone)->id);
  ctx.events.push_back(events::MessageRemoved{(*gone)->id, (*gone)->peer});
  return {};
}

ArmResult reaction(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& r = ctx.content.reaction();
  const auto emoji = util::trim_white_space(r.emoji());
  auto target = in_chat(db, r.message_id(), conversation_of(r), ctx.sender_user, ctx.from_peer,
                        env.neighbours);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return {};
  const store::StoredMessage& m = **target;
  if (util::count_chars(emoji) > kMaxReactionChars || m.deleted || m.view_once != 0) return {};
  std::optional<std::string_view> set;
  if (!emoji.empty()) set = emoji;
  auto open = polls::takes_reaction(db, m, ctx.sender_user, set, ctx.message_time);
  if (!open) return fail(std::move(open.error()));
  if (!*open) return {};
  auto changed = store::reactions(db).set(m.id, ctx.sender_user, set, ctx.message_time);
  if (!changed) return fail(std::move(changed.error()));
  if (!*changed) return {};
  return updated(db, env, ctx, std::move(**target));
}

ArmResult button_press(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (!ctx.from_peer) return {};
  const auto& p = ctx.content.bot_button_press();
  auto target =
      in_chat(db, p.message_id(), conversation_of(p), ctx.sender_user, true, env.neighbours);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return {};
  store::StoredMessage m = std::move(**target);
  const auto has = [&](const store::StoredButton& b) { return b.id == p.button_id(); };
  if (m.deleted || std::none_of(m.buttons.begin(), m.buttons.end(), has)) return {};
  if (m.outgoing) {
    // Our buttons, pressed by the peer: told to the application until one is marked.
    if (std::any_of(m.buttons.begin(), m.buttons.end(),
                    [](const store::StoredButton& b) { return b.pressed; }))
      return {};
    ctx.events.push_back(
        events::ButtonPressed{m.id, m.peer, p.button_id(),
                              SenderDevice{ctx.sender_user,
                                           ctx.sender_device,
                                           {ctx.envelope.sender_identity_key().begin(),
                                            ctx.envelope.sender_identity_key().end()}}});
    return {};
  }
  // The peer's buttons: it says which one is pressed now.
  bool differs = false;
  for (auto& b : m.buttons) {
    const bool pressed = has(b);
    differs = differs || b.pressed != pressed;
    b.pressed = pressed;
  }
  if (!differs) return {};
  if (auto w = store::messages(db).rewrite(m); !w) return fail(std::move(w.error()));
  return updated(db, env, ctx, std::move(m));
}

ArmResult buttons_disabled(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& d = ctx.content.bot_buttons_disabled();
  auto target = authored(db, d.message_id(), conversation_of(d), ctx.sender_user, ctx.from_peer,
                         env.neighbours);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return {};
  store::StoredMessage m = std::move(**target);
  const auto before = m.buttons.size();
  std::erase_if(m.buttons, [](const store::StoredButton& b) { return !b.pressed; });
  if (m.buttons.size() == before) return {};
  if (auto w = store::messages(db).rewrite(m); !w) return fail(std::move(w.error()));
  return updated(db, env, ctx, std::move(m));
}

}  // namespace orlind::messenger::inbound
