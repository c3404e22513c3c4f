/*
 * Keeps forwards in step with the upload they wait for. When an upload of the source ends well,
 * its blob is copied into each waiting follower, which is then queued for sending; when it fails,
 * the followers not yet posted are marked failed. When the source itself goes, the remaining
 * functions find its followers, by its list or by their `follows` field, and pass each of them to
 * `take_over`, which queues an upload of their own. Every function stops at the first store error
 * with earlier writes made, so the caller's transaction has to roll them back.
 */
#include "messenger/records/forward/followers.h"

#include <algorithm>
#include <set>

#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/records/forward/reuse.h"
#include "messenger/records/media/queue.h"
#include "messenger/records/media/updates.h"
#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::forward {

namespace {

// The pointer leads into `a.variants` and is good only until that vector grows; null means no
// variant has this quality.
store::StoredVariant* first_of(store::StoredAttachment& a, store::MediaQuality q) {
  auto it = std::find_if(a.variants.begin(), a.variants.end(),
                         [&](const store::StoredVariant& v) { return v.quality == q; });
  return it == a.variants.end() ? nullptr : &*it;
}

}  // namespace

std::expected<std::vector<std::pair<std::string, std::optional<store::StoredMessage>>>,
              store::StoreError>
feed_followers(store::Store& st, Shared& shared, const media::MediaState& media,
               const store::StoredMessage& source, const store::StoredVariant& uploaded) {
  std::vector<std::pair<std::string, std::optional<store::StoredMessage>>> out;
  if (!source.attachment) return out;
  for (const auto& id : source.attachment->followers) {
    auto found = store::messages(st).find(id);
    ORLIND_TRY(found);
    // Followers that were removed, deleted or stripped of their attachment since they were listed
    // are skipped without an error.
    if (!*found || (*found)->deleted || !(*found)->attachment) continue;
    store::StoredMessage f = std::move(**found);
    store::StoredVariant* v = first_of(*f.attachment, uploaded.quality);
    // The empty `blob_id` also guards against repeats: once a follower has this blob, a second
    // call with the same upload passes it by and queues nothing again.
    if (v != nullptr) {
      // Another key or digest is another file: not the upload this follower waits for.
      if (!v->blob_id.empty() || v->key != uploaded.key || v->digest != uploaded.digest) continue;
      v->blob_id = uploaded.blob_id;
      v->download_token = uploaded.download_token;
      v->uploaded_at_ms = uploaded.uploaded_at_ms;
    } else {
      // The follower has no variant of this quality yet, so it gets the uploaded one. The source
      // path is dropped because it names a file of the source message, and the shared mark keeps
      // the follower's expiry from deleting a blob it does not own.
      store::StoredVariant copy = uploaded;
      copy.source_path.reset();
      copy.shared_blob = true;
      f.attachment->variants.push_back(std::move(copy));
      v = &f.attachment->variants.back();
    }
    // Read before the flag is set, since it decides between an attachment update and the first
    // sending. With two qualities uploading, the first to finish sends the message and the second
    // only updates it.
    const bool was_posted = f.attachment->posted;
    f.attachment->posted = true;
    ORLIND_TRY(store::messages(st).rewrite(f));
    if (was_posted) {
      if (auto item = media::update_item(f, *v))
        ORLIND_TRY(store::outbox(st).insert(std::nullopt, *item, false));
      out.emplace_back(f.id, std::nullopt);
      continue;
    }
    auto stub = sender_stub(st, shared, media);
    ORLIND_TRY(stub);
    ORLIND_TRY(store::outbox(st).insert(
        f.id, outbound::message_outbox_item(f, shared.config().user_id, *stub), false));
    auto set = store::messages(st).set_status(f.id, store::MessageStatus::sending);
    ORLIND_TRY(set);
    // `set_status` changes the stored row, so the copy handed back is brought into line by hand.
    f.status = store::MessageStatus::sending;
    // The pair builds its first member before its second, so the id is copied before `f` is moved
    // away.
    out.emplace_back(f.id, std::move(f));
  }
  return out;
}

std::expected<std::vector<store::StoredMessage>, store::StoreError> fail_followers(
    store::Store& st, const store::StoredMessage& source) {
  std::vector<store::StoredMessage> out;
  if (!source.attachment) return out;
  for (const auto& id : source.attachment->followers) {
    auto found = store::messages(st).find(id);
    ORLIND_TRY(found);
    // A posted follower already went out with another quality, so a failure of this one does not
    // fail the message.
    if (!*found || (*found)->deleted || !(*found)->attachment || (*found)->attachment->posted)
      continue;
    ORLIND_TRY(store::messages(st).set_status(id, store::MessageStatus::failed));
    // Read again so that the caller gets the message with its new status.
    auto again = store::messages(st).find(id);
    ORLIND_TRY(again);
    if (*again) out.push_back(std::move(**again));
  }
  return out;
}

// Each case that needs no upload returns success: the quality is missing, its blob is there, there
// is no file to send, or an upload row for it exists already. That last check makes repeated calls
// harmless.
std::expected<void, store::StoreError> take_over(store::Store& st,
                                                 const store::StoredMessage& follower,
                                                 const store::TransferRow& row) {
  if (follower.deleted || !follower.attachment) return {};
  const auto& vs = follower.attachment->variants;
  auto v = std::find_if(vs.begin(), vs.end(),
                        [&](const store::StoredVariant& x) { return x.quality == row.quality; });
  if (v == vs.end() || !v->blob_id.empty() || !v->source_path) return {};
  auto rows = store::transfers(st).of(follower.id);
  ORLIND_TRY(rows);
  for (const auto& r : *rows)
    if (r.upload && r.quality == row.quality) return {};
  // The new upload keeps the transfer class and the Wi-Fi restriction of the source's row.
  return media::queue_uploads(st, follower,
                              {media::UploadPlan{row.quality, row.transfer_class, row.wifi_only}});
}

// Needs both the follower list and the transfer rows of the source, so it has to run while they
// still exist. Two followers and three upload rows make six calls of `take_over`.
std::expected<void, store::StoreError> hand_over(store::Store& st,
                                                 const store::StoredMessage& source) {
  if (!source.attachment || source.attachment->followers.empty()) return {};
  auto rows = store::transfers(st).of(source.id);
  ORLIND_TRY(rows);
  for (const auto& id : source.attachment->followers) {
    auto follower = store::messages(st).find(id);
    ORLIND_TRY(follower);
    if (!*follower) continue;
    for (const auto& row : *rows)
      if (row.upload)
        if (auto r = take_over(st, **follower, row); !r) return r;
  }
  return {};
}

std::expected<void, store::StoreError> hand_over_chat(store::Store& st, std::string_view chat,
                                                      std::int64_t up_to_ms) {
  auto rows = store::transfers(st).all(true);
  ORLIND_TRY(rows);
  std::set<std::string> seen;
  for (const auto& row : *rows) {
    // A message with several transfer rows turns up several times, but one `hand_over` already
    // covers all its rows.
    if (!seen.insert(row.message_id).second) continue;
    auto m = store::messages(st).find(row.message_id);
    ORLIND_TRY(m);
    if (!*m || !(*m)->outgoing || (*m)->peer != chat || (*m)->sent_at > up_to_ms) continue;
    if (auto r = hand_over(st, **m); !r) return r;
  }
  return {};
}

std::expected<void, store::StoreError> hand_over_gone(store::Store& st, std::string_view source_id,
                                                      const store::TransferRow& row,
                                                      std::int64_t now_ms) {
  // Forwards are searched within the window in which a blob could be reused at all.
  constexpr std::uint32_t kMostFollowers = 500;
  // With the source's list gone, the search goes the other way, through the `follows` id that
  // `reuse_of` put into each forward.
  auto recent = store::messages(st).outgoing_since(now_ms - kReuseLimitMs, kMostFollowers);
  ORLIND_TRY(recent);
  for (const auto& m : *recent)
    if (m.attachment && m.attachment->follows == source_id)
      if (auto r = take_over(st, m, row); !r) return r;
  return {};
}

}  // namespace orlind::messenger::forward
