/*
 * Turns a picked media file and its variants into a stored message with queued uploads. plan_media
 * is a pure choice of which qualities go at once, which follow later and which wait for Wi-Fi;
 * send_media_with feeds it the policy, network and contact state, then prepares the chosen files
 * in a folder named after the new message id. The message row and its uploads are then written in
 * one transaction, and a failure in either stage removes the folder. The added event and the
 * wake-up of the media side come last, after the commit.
 */
#include "messenger/pipelines/outbound/send_media.h"

#include <algorithm>
#include <system_error>

#include "messenger/base/media_state.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/media/files.h"
#include "messenger/records/media/queue.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {
namespace {

namespace fs = std::filesystem;
using store::AttachmentKind;
using Q = store::MediaQuality;

constexpr std::size_t kMaxThumbnailBytes = 16384;
constexpr std::size_t kMaxWaveform = 128;

// The order given decides, not the order of the provided list. It is empty when nothing matches,
// so plan_media rules out an empty list before it dereferences the result.
std::optional<Q> first_of(const std::vector<Q>& provided, std::initializer_list<Q> order) {
  for (Q q : order)
    if (std::find(provided.begin(), provided.end(), q) != provided.end()) return q;
  return std::nullopt;
}

// A topic as the group state names it: 32 lowercase hex digits.
bool is_topic_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool has(const std::vector<Q>& v, Q q) {
  return std::find(v.begin(), v.end(), q) != v.end();
}

// Voice is 3 at any quality; for other kinds Original shares 5 with Standard through the default
// case.
std::uint8_t now_class(AttachmentKind kind, Q q) {
  if (kind == AttachmentKind::Voice) return 3;
  switch (q) {
    case Q::Low:
      return 4;
    case Q::Hd:
      return 6;
    default:
      return 5;
  }
}

// Lets the transaction body return either error type through the same early-return macro: the
// implicit constructors wrap a store error as a storage error and pass a messenger error on
// unchanged.
struct Failure {
  MessengerError error;
  Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e)                 // NOLINT(google-explicit-constructor)
      : error(MessengerError{MessengerErrorKind::storage, e.message()}) {}
};

}  // namespace

// The now list is sent in its own order, and its first entry matters most because view-once
// messages keep only that one. An empty provided list gives an empty plan.
SendPlan plan_media(const PlanInputs& in) {
  SendPlan p;
  const auto& provided = in.provided;
  if (provided.empty()) return p;
  // Falls back through the other qualities when Standard is missing: {Low, Hd} gives Low, {Hd,
  // Original} gives Hd.
  const Q base = *first_of(provided, {Q::Standard, Q::Low, Q::Hd, Q::Original});
  const Q low_choice = *first_of(provided, {Q::Low, Q::Standard, Q::Hd, Q::Original});
  const bool true_low = low_choice == Q::Low;
  const bool later_hd = in.hd_later_on_wifi && !in.save_traffic;
  const bool hd = has(provided, Q::Hd);
  const bool picture = in.kind == AttachmentKind::Image || in.kind == AttachmentKind::Video;

  // Voice, files and other non-picture kinds ignore the quality setting and send their single best
  // variant.
  if (!picture || in.quality == media::SendQuality::Original) {
    p.now = {*first_of(provided, {Q::Original, Q::Hd, Q::Standard, Q::Low})};
    return p;
  }
  if (in.quality == media::SendQuality::Sd) {
    p.now = {base};
    return p;
  }
  if (in.quality == media::SendQuality::Hd) {
    p.now = {base};
    if (hd && base != Q::Hd) p.now.push_back(Q::Hd);
    return p;
  }
  // Auto.
  auto hd_step = [&] {
    // An Hd variant that exists is planned for Wi-Fi; without one only the hd_later flag is left
    // on the attachment. When later Hd is off or traffic is being saved, neither happens.
    if (hd) {
      if (later_hd) p.wifi_later.push_back(Q::Hd);
    } else {
      p.hd_later = later_hd;
    }
  };
  if (in.save_traffic) {
    p.now = {low_choice};
  } else if (in.upload_class == 1 || in.upload_class == 2) {
    // With Low, Standard and Hd provided and later Hd on, class 2 sends Low now, Standard later
    // and Hd on Wi-Fi; class 1 sends Low now and leaves both Standard and Hd for Wi-Fi.
    p.now = {low_choice};
    if (true_low && has(provided, Q::Standard)) {
      if (in.upload_class == 2) {
        p.later.push_back(Q::Standard);
      } else if (later_hd) {
        p.wifi_later.push_back(Q::Standard);
      }
    }
    hd_step();
  } else if (in.upload_class == 4 && (in.network == 0 || in.network == 2 || in.network == 5)) {
    p.now = {base};
    // A peer of class 1 gets the base variant alone, with no Hd now or later.
    if (in.peer_class != 1) {
      if (hd && base != Q::Hd) p.now.push_back(Q::Hd);
      if (!hd) p.hd_later = later_hd;
    }
  } else {
    p.now = {base};
    if (base != Q::Hd) hd_step();
  }
  return p;
}

std::expected<MessageView, MessengerError> send_media_with(const SendPort& port,
                                                           const MediaMessage& in,
                                                           const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (in.chat_id.empty()) return std::unexpected(MessengerError::invalid("peer_user_id is empty"));
  if (in.files.empty()) return std::unexpected(MessengerError::invalid("no media file"));
  const std::string mime(util::trim_white_space(in.mime_type));
  if (mime.empty() || util::count_chars(mime) > 100) {
    return std::unexpected(MessengerError::invalid("mime_type"));
  }
  if (in.topic_id && !is_topic_id(*in.topic_id))
    return std::unexpected(MessengerError::invalid("topic_id must be 32 lowercase hex digits"));
  Shared& shared = port.shared;

  std::uint8_t peer_class = 0;
  {
    auto db = shared.db();
    auto contact = store::contacts(*db).row(in.chat_id);
    ORLIND_TRY_MAP(MessengerError::from, contact);
    // Link speeds above 4 count as 0, the same as the default.
    peer_class = contact->link_speed <= 4 ? static_cast<std::uint8_t>(contact->link_speed) : 0;
  }
  const media::MediaPolicy policy = port.media.policy();
  PlanInputs inputs;
  inputs.kind = in.kind;
  for (const auto& f : in.files) inputs.provided.push_back(f.quality);
  // The policy fills in only for Auto; an explicit choice on the message wins.
  inputs.quality = in.quality == media::SendQuality::Auto ? policy.send_quality : in.quality;
  inputs.save_traffic = policy.save_traffic;
  inputs.hd_later_on_wifi = policy.hd_later_on_wifi;
  inputs.upload_class = port.media.upload_class();
  inputs.network = port.media.network();
  inputs.peer_class = peer_class;
  SendPlan plan = plan_media(inputs);
  if (in.view_once) {
    // A view-once message carries one variant and no follow-ups: a plan of Standard then Hd
    // shrinks to Standard.
    if (plan.now.size() > 1) plan.now.resize(1);
    plan.later.clear();
    plan.wifi_later.clear();
    plan.hd_later = false;
  }
  if (plan.now.empty()) return std::unexpected(MessengerError::invalid("no usable variant"));

  const std::string id = util::Uuid::now_v7().to_string();
  const fs::path folder = shared.media_root() / id;
  auto drop_folder = [&] {
    // The error code overload keeps a failed cleanup from throwing over the error being returned.
    std::error_code ec;
    fs::remove_all(folder, ec);
  };

  store::StoredAttachment a;
  a.kind = in.kind;
  a.mime_type = mime;
  if (in.file_name && !util::is_blank(*in.file_name)) a.file_name = in.file_name;
  a.width = in.width;
  a.height = in.height;
  a.duration_ms = in.duration_ms;
  // An oversized thumbnail is dropped whole, since cut image bytes would be useless, while a long
  // waveform is shortened: 200 values become the first 128.
  if (in.thumbnail && in.thumbnail->size() <= kMaxThumbnailBytes) a.thumbnail = in.thumbnail;
  if (in.waveform && !in.waveform->empty()) {
    a.waveform = std::vector<std::uint8_t>(
        in.waveform->begin(), in.waveform->begin() + std::min(in.waveform->size(), kMaxWaveform));
  }
  a.video_note = in.kind == AttachmentKind::Video && in.video_note;
  a.source_id = in.source_id;
  a.hd_later = plan.hd_later;

  std::vector<media::UploadPlan> uploads;
  auto prepare = [&](const std::vector<Q>& list, bool later,
                     bool wifi) -> std::expected<void, MessengerError> {
    for (Q q : list) {
      auto file = std::find_if(in.files.begin(), in.files.end(),
                               [&](const OutgoingFile& f) { return f.quality == q; });
      if (file == in.files.end()) continue;  // plans name only provided qualities
      auto v = media::prepare_variant(folder, a, q, file->path, mime);
      ORLIND_TRY(v);
      a.variants.push_back(std::move(*v));
      // Deferred uploads take 6 whatever their quality, so a Standard variant gets 5 when sent now
      // and 6 when sent later; voice stays at 3.
      const std::uint8_t cls = in.kind == AttachmentKind::Voice ? 3
                               : later                          ? 6
                                                                : now_class(in.kind, q);
      uploads.push_back({q, cls, wifi});
    }
    return {};
  };
  for (auto [list, later, wifi] :
       {std::tuple{&plan.now, false, false}, std::tuple{&plan.later, true, false},
        std::tuple{&plan.wifi_later, true, true}}) {
    if (auto ok = prepare(*list, later, wifi); !ok) {
      drop_folder();
      return std::unexpected(ok.error());
    }
  }
  // The best prepared copy is the one shown here: the highest quality, the later of equals.
  const store::StoredVariant* best = nullptr;
  for (const auto& v : a.variants)
    if (best == nullptr || v.quality >= best->quality) best = &v;
  // best is set here, because plan.now is not empty and names only provided qualities, and a
  // failed preparation has already returned.
  a.local_path = best->source_path;
  a.local_quality = best->quality;

  std::optional<MessageView> view;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      // Checked inside the transaction, so permission, group version and timer are read from the
      // same state the message is written to.
      ORLIND_TRY(may_send_to(st, shared, services, in.chat_id));
      if (in.topic_id) {
        auto v2 = group_log::is_v2(st, in.chat_id);
        ORLIND_TRY(v2);
        if (!*v2) return std::unexpected(MessengerError::invalid("not a v2 group"));
      }
      auto timer = send_timer(st, services, in.chat_id);
      ORLIND_TRY(timer);
      store::StoredMessage m = outgoing_message(shared, id, in.chat_id, *timer);
      m.text = std::string(util::trim_white_space(in.caption.value_or("")));
      if (in.view_once) m.expires_in = 0;
      m.view_once = in.view_once ? 1 : 0;
      // A window of 0 on a view-once message becomes 10 seconds; ordinary messages store 0.
      m.view_window_s = in.view_once ? (in.view_window_s == 0 ? 10 : in.view_window_s) : 0;
      m.attachment = a;
      m.topic_id = in.topic_id;
      if (in.reply_to) {
        ORLIND_TRY(quote_reply(st, in.chat_id, *in.reply_to, m));
      }
      ORLIND_TRY(store::messages(st).insert(m));
      if (m.view_once != 0) {
        ORLIND_TRY(store::messages(st).set_view_once(m.id, 1, std::nullopt));
      }
      // Queued together with the row, so a stored message cannot be left without its uploads.
      ORLIND_TRY(media::queue_uploads(st, m, uploads));
      view = MessageView{m.id, m.peer};
      return {};
    });
    if (!done) {
      // The files were written before the transaction and do not roll back with it.
      drop_folder();
      return std::unexpected(done.error().error);
    }
  }
  shared.emit(events::MessageAdded{*view});
  port.media.notify();
  return *view;
}

}  // namespace orlind::messenger::outbound
