/*
 * Builds the message a chat shows from its stored row. Plain fields are copied, while the quoted
 * message, reactions, votes, transfers, names, group events and notices are looked up in the
 * store, and the first lookup whose error is passed on ends the build. Transfer rows and live
 * worker state are folded into one state per direction and a single progress number. The order
 * matters for view-once messages: their step strips content that the text and attachment steps
 * have already filled in.
 */
#include "messenger/pipelines/message_view/view.h"

#include <algorithm>
#include <array>

#include "messenger/base/poll_votes.h"
#include "messenger/pipelines/message_view/ports.h"
#include "messenger/records/groups/group_texts.h"
#include "messenger/records/groups/legacy_record.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {
namespace {

using store::StoreError;
using store::TransferState;

bool is_group(std::string_view chat) { return chat.size() >= 2 && chat.starts_with("g:"); }

// The stored state of one direction: the live worker first, then the rows. Rows that all
// wait for Wi-Fi are paused, and the first row's saved offset is how far it got before.
std::pair<TransferState, double> transfer_state(const inbound::Neighbours& around,
                                                std::string_view id,
                                                const std::vector<store::TransferRow>& rows,
                                                bool upload) {
  if (auto live = around.live_transfer(id, upload)) return {live->state, live->progress};
  const store::TransferRow* first = nullptr;
  bool failed = false, all_wifi_only = true;
  for (const auto& r : rows) {
    if (r.upload != upload) continue;
    if (first == nullptr) first = &r;
    // One failed row makes the whole direction failed, whereas paused needs every row to wait. Of
    // two waiting rows with one wifi_only, the result is queued.
    failed = failed || r.failed;
    all_wifi_only = all_wifi_only && r.wifi_only;
  }
  // Has to come before the state is chosen: all_wifi_only starts true, so a message without rows
  // in this direction would otherwise read as paused, and first would be null below.
  if (first == nullptr) return {TransferState::none, 0};
  const TransferState state = failed          ? TransferState::failed
                              : all_wifi_only ? TransferState::paused
                                              : TransferState::queued;
  return {state, first->job.fraction()};
}

// Gives no name, rather than an error, when the own profile is absent, does not parse or has an
// empty display name. For others the first one set of name, ab_name and profile_name wins; only a
// failed store read is an error.
std::expected<std::optional<std::string>, StoreError> name_of(store::Store& db,
                                                              std::string_view own_user,
                                                              std::string_view user) {
  if (user == own_user) {
    auto mine = db.meta("my_profile");
    ORLIND_TRY(mine);
    if (!*mine) return std::nullopt;
    v1::ProfileUpdate p;
    if (!p.ParseFromArray((*mine)->data(), static_cast<int>((*mine)->size())) ||
        p.display_name().empty())
      return std::nullopt;
    return p.display_name();
  }
  auto row = store::contacts(db).row(user);
  ORLIND_TRY(row);
  if (row->name) return row->name;
  if (row->ab_name) return row->ab_name;
  return row->profile_name;
}

// Requires m.attachment to be set, since it is dereferenced unchecked; view() tests it before
// calling.
AttachmentView attachment_view(const inbound::Neighbours& around, const store::StoredMessage& m,
                               const std::vector<store::TransferRow>& rows) {
  const auto& a = *m.attachment;
  AttachmentView out;
  out.kind = a.kind;
  out.mime_type = a.mime_type;
  out.file_name = a.file_name;
  out.thumbnail = a.thumbnail;
  out.waveform = a.waveform;
  out.local_path = a.local_path;
  out.local_quality = a.local_quality;
  out.video_note = a.kind == store::AttachmentKind::Video && a.video_note;

  auto [up, up_progress] =
      m.outgoing ? transfer_state(around, m.id, rows, true) : std::pair{TransferState::none, 0.0};
  // With no worker and no rows left, the posted flag is the remaining sign that the upload
  // finished.
  if (m.outgoing && up == TransferState::none && a.posted) up = TransferState::done;
  auto [down, down_progress] = transfer_state(around, m.id, rows, false);
  // A local file proves a finished download only for a received message; an outgoing one may have
  // a local path without any download.
  if (down == TransferState::none && !m.outgoing && a.local_path) {
    down = TransferState::done;
    down_progress = 1.0;
  }
  out.upload = up;
  out.download = down;
  // One number serves both directions. A download that is queued, paused, failed or otherwise
  // under way takes it; else a finished direction gives 1.0, and failing that the upload's
  // fraction shows. An upload queued at 0.4 with no download gives 0.4.
  if (down == TransferState::none || down == TransferState::done)
    out.progress = (up == TransferState::done || down == TransferState::done) ? 1.0 : up_progress;
  else
    out.progress = down_progress;

  // Picks the highest quality, the later variant on a tie. A received variant without a blob id is
  // passed over, while an outgoing one still counts for size and dimensions but is not listed in
  // qualities.
  const store::StoredVariant* best = nullptr;
  for (const auto& v : a.variants) {
    if (!v.blob_id.empty()) out.qualities.push_back(v.quality);
    if (!m.outgoing && v.blob_id.empty()) continue;
    if (!best || v.quality >= best->quality) best = &v;
  }
  std::sort(out.qualities.begin(), out.qualities.end());
  // A zero dimension means unknown: the variant's falls back to the attachment's, and if both are
  // zero the field stays unset.
  const std::uint32_t w = best && best->width ? best->width : a.width;
  const std::uint32_t h = best && best->height ? best->height : a.height;
  if (w) out.width = w;
  if (h) out.height = h;
  if (a.duration_ms) out.duration_ms = a.duration_ms;
  out.size = best ? best->size : 0;
  return out;
}

}  // namespace

// The message is copied into a shared const object, so later changes to the caller's message do
// not reach the view.
MessageView event_view(const ChatMessage& message) {
  return {message.id, message.chat_id, std::make_shared<const ChatMessage>(message)};
}

// With fresh set, the reaction counts are not read and stay empty; meeting replies and poll votes
// are still looked up.
std::expected<ChatMessage, StoreError> view(store::Store& db, std::string_view own_user,
                                            store::StoredMessage m, inbound::Neighbours& groups,
                                            bool fresh) {
  ChatMessage out;
  out.id = m.id;
  out.chat_id = m.peer;
  out.outgoing = m.outgoing;
  out.text = m.text;
  out.sent_at_ms = m.sent_at;
  out.status = m.status;
  out.edited_at_ms = m.edited_at;
  out.deleted = m.deleted;

  if (m.reply_to) {
    ReplyPreview preview;
    auto quoted = store::messages(db).find(*m.reply_to);
    ORLIND_TRY(quoted);
    // A quoted row counts only if it lies in the same chat. Otherwise the quote kept with this
    // message fills the preview, so another chat's text never shows here.
    if (*quoted && (*quoted)->peer == m.peer) {
      const auto& q = **quoted;
      preview.message_id = *m.reply_to;
      // The text of a view-once message is withheld from previews, whatever its state.
      if (q.view_once == 0) preview.text = std::string(util::cut_chars(q.text, 100));
      preview.outgoing = q.outgoing;
      if (q.attachment && !q.deleted) preview.kind = q.attachment->kind;
    } else {
      preview.message_id = *m.reply_to;
      if (m.quote) {
        preview.text = m.quote->text;
        preview.outgoing = m.quote->outgoing;
      }
    }
    out.reply_to = std::move(preview);
  }

  if (!fresh) {
    auto reactions = store::reactions(db).counts(m.id, own_user);
    ORLIND_TRY(reactions);
    out.reactions = std::move(*reactions);
  }

  if ((m.meeting || m.poll) && !m.deleted) {
    // Only these users' reactions are asked for as answers: the other group members, or the peer
    // of a direct chat, plus the own user in both cases.
    std::vector<std::string> voters;
    if (is_group(m.peer)) {
      auto others = groups.other_members(db, m.peer);
      ORLIND_TRY(others);
      voters = std::move(*others);
    } else {
      voters.push_back(m.peer);
    }
    voters.emplace_back(own_user);
    if (m.meeting) {
      auto by = store::reactions(db).by(m.id, voters);
      ORLIND_TRY(by);
      for (auto& [who, emoji] : *by) {
        if (emoji == "\xE2\x9C\x85") out.meeting_replies.push_back({who, true});
        if (emoji == "\xE2\x9D\x8C") out.meeting_replies.push_back({who, false});
      }
    }
    if (m.poll) {
      auto by = store::reactions(db).at(m.id, voters);
      ORLIND_TRY(by);
      // A poll closed before its close time was kept shows the votes it holds.
      const bool untimed = m.poll->closed && m.poll->closed_at_ms == 0;
      // A vote must name an existing option, so with three options only indexes 0 to 2 pass, and
      // unless the poll is untimed its time must count too.
      for (auto& r : *by)
        if (auto option = polls::option_of(r.emoji);
            option && *option < m.poll->options.size() && (untimed || polls::counts(*m.poll, r.at)))
          out.poll_votes.push_back({std::move(r.user), *option});
    }
  }

  if (m.attachment) {
    auto rows = store::transfers(db).of(m.id);
    ORLIND_TRY(rows);
    out.attachment = attachment_view(groups, m, *rows);
  }

  if (m.view_once != 0) {
    ViewOnceInfo info;
    info.state = m.view_once == 1   ? ViewOnceState::unopened
                 : m.view_once == 2 ? ViewOnceState::open
                                    : ViewOnceState::opened;
    if (info.state == ViewOnceState::open) info.closes_at_ms = m.view_closes_at_ms;
    const bool timed_media = m.attachment && (m.attachment->kind == store::AttachmentKind::Video ||
                                              m.attachment->kind == store::AttachmentKind::Voice);
    if (timed_media && info.state != ViewOnceState::opened) {
      // Rounds up to whole seconds, takes at least 2 and adds 3: 4200 ms gives 5 + 3 = 8, and 500
      // ms gives 2 + 3 = 5.
      const std::uint32_t secs = (m.attachment->duration_ms + 999) / 1000;
      info.window_s = std::max<std::uint32_t>(secs, 2) + 3;
    } else {
      const auto w = m.view_window_s;
      // Other stored values, zero included, become 10. Video and voice that were already opened
      // also take this branch.
      info.window_s = (w == 5 || w == 15 || w == 30) ? w : 10;
    }
    info.viewers = m.outgoing ? static_cast<std::uint32_t>(m.viewed_by.size()) : 0;
    // Content stays only in a received message that is open now. In all other cases text, file
    // name, thumbnail, waveform, path and qualities go, while kind, type, dimensions and duration
    // remain. The size becomes that of the largest variant, whichever one was picked before.
    if (m.outgoing || info.state != ViewOnceState::open) {
      out.text.clear();
      if (out.attachment && m.attachment) {
        std::uint64_t largest = 0;
        for (const auto& v : m.attachment->variants) largest = std::max(largest, v.size);
        out.attachment->size = largest;
        out.attachment->file_name.reset();
        out.attachment->thumbnail.reset();
        out.attachment->waveform.reset();
        out.attachment->local_path.reset();
        out.attachment->local_quality.reset();
        out.attachment->qualities.clear();
        out.attachment->download = TransferState::none;
      }
    }
    out.view_once = info;
  }

  out.buttons = m.buttons;
  out.sender = m.sender;
  if (m.sender) {
    auto name = name_of(db, own_user, *m.sender);
    ORLIND_TRY(name);
    out.sender_name = std::move(*name);
  }
  if (m.system) {
    auto event = groups::event_view(db, own_user, *m.system);
    ORLIND_TRY(event);
    out.group_event = std::move(*event);
    // The line of a new group made without a name reads with the group's name as it is now.
    if (out.group_event && out.group_event->kind == 0 &&
        out.group_event->new_name.value_or(std::string()).empty()) {
      // A failed or empty load is not passed on: the line then keeps its missing name and the rest
      // of the message still shows.
      auto group = groups::Group::load(db, m.peer);
      if (group && *group && !(*group)->state.name().empty())
        out.group_event->new_name = (*group)->state.name();
    }
  }
  out.call = m.call;
  out.expires_in_s = m.expires_in;
  // The end time is given only for a message that has an expiry period.
  if (m.expires_in != 0) out.expires_at_ms = m.expire_at;
  if (m.notice) {
    auto notice = notice_view(db, own_user, *m.notice);
    ORLIND_TRY(notice);
    out.notice = std::move(*notice);
  }
  out.quote_expired = m.quote_expired;
  // A deleted message keeps its place but loses these bodies, matching the earlier step that reads
  // no replies or votes for it.
  if (!m.deleted) {
    out.meeting = m.meeting;
    out.speak = m.speak;
    out.location = m.location;
    out.contact = m.contact;
    out.poll = m.poll;
    out.checklist = m.checklist;
  }
  out.unsupported = m.unsupported.has_value() && !m.deleted;
  out.thread_root = m.thread_root;
  out.topic_id = m.topic_id;
  out.author_display = m.author_display;
  return out;
}

}  // namespace orlind::messenger
