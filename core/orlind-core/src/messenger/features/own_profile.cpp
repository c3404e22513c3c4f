/*
 * Publishes the own profile and builds the sorted contact list. Publishing first fits the profile
 * to the size limit, then stores it, then queues the same content to each recipient group in turn,
 * with one set of served users shared between the groups to avoid repeats. It opens no transaction
 * itself, so an early error return leaves earlier writes for the caller to roll back.
 */
#include "messenger/features/own_profile.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/restore/records.h"
#include "store/tables.h"
#include "util/clock.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::profiles {

namespace {

std::expected<bool, store::StoreError> has_messages(store::Store& db, std::string_view peer) {
  bool any = false;
  // The callback answers false at the first row, which ends the scan, so a long chat costs no more
  // than a short one.
  auto scanned = store::messages(db).scan(
      peer, [&](store::StoredMessage&&) -> std::expected<bool, store::StoreError> {
        any = true;
        return false;
      });
  ORLIND_TRY(scanned);
  return any;
}

}  // namespace

std::expected<void, store::StoreError> save_and_publish(store::Store& db,
                                                        std::string_view own_user_id,
                                                        v1::ProfileUpdate& profile) {
  const std::string own(own_user_id);
  v1::Content content;
  *content.mutable_profile_update() = profile;
  // Measured as it will be sent, with the builder's own fields.
  if (outbound::outbox_item(own, content, false, false).content.size() > kProfileContentLimit) {
    // `content` holds a copy, so it has to be filled again after the thumbnails go. Trimming
    // before the store write keeps the stored profile and the sent one alike.
    for (auto& photo : *profile.mutable_photos()) photo.clear_thumbnail();
    *content.mutable_profile_update() = profile;
  }
  const std::string bytes = profile.SerializeAsString();
  if (auto w = db.set_meta("my_profile", util::as_bytes(bytes)); !w) return w;
  auto queue = [&](const std::string& to) {
    return store::outbox(db).insert(std::nullopt, outbound::outbox_item(to, content, false, false),
                                    false);
  };
  std::set<std::string, std::less<>> served;
  auto peers = store::chats(db).peers();
  ORLIND_TRY(peers);
  for (const std::string& peer : *peers) {
    // Group chats are marked by this prefix and get no copy.
    if (peer.starts_with("g:")) continue;
    // The Saved chat's peer is the own account: its devices get this copy and the next one.
    if (peer != own) {
      auto any = has_messages(db, peer);
      ORLIND_TRY(any);
      if (!*any) continue;
    }
    if (auto r = queue(peer); !r) return r;
    served.insert(peer);
  }
  if (auto r = queue(own); !r) return r;
  served.insert(own);

  // While a peer-assisted restore is young, the contacts it has asked get the profile too,
  // whether or not a chat with them holds a message yet.
  auto restoring = restore::load(db);
  ORLIND_TRY(restoring);
  // The window is open at its start and closed once the age reaches kNoteWindowMs.
  if (!*restoring || util::now_ms() - (*restoring)->started_ms >= restore::kNoteWindowMs) return {};
  for (const std::string& user : restore::profile_targets(**restoring)) {
    // The insert fails for a user served above, and for the own account, which is in the set by
    // now.
    if (!served.insert(user).second) continue;
    if (auto r = queue(user); !r) return r;
  }
  return {};
}

namespace {

std::string folded(const std::optional<std::string>& name) {
  std::string out = name.value_or("");
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<std::vector<ContactEntry>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id) {
  auto rows = store::contacts(db).all();
  ORLIND_TRY(rows);
  std::vector<ContactEntry> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    if (row.peer == own_user_id || row.peer.starts_with("g:")) continue;
    std::optional<std::string> name;
    // The first name that is not blank wins: an own name of two spaces gives way to the
    // address-book name "Ann".
    for (const auto* n : {&row.name, &row.ab_name, &row.profile_name}) {
      if (*n && !util::is_blank(**n)) {
        name = **n;
        break;
      }
    }
    out.push_back(ContactEntry{.user_id = row.peer,
                               .name = std::move(name),
                               .phone = row.phone,
                               .avatar = row.shown_avatar()});
  }
  // The user id settles equal names, so the order does not depend on how the store lists the rows:
  // "bob", "Ann" and a nameless contact come out as Ann, bob, nameless.
  std::ranges::stable_sort(out, [](const ContactEntry& a, const ContactEntry& b) {
    if (a.name.has_value() != b.name.has_value()) return a.name.has_value();
    const std::string fa = folded(a.name), fb = folded(b.name);
    if (fa != fb) return fa < fb;
    return a.user_id < b.user_id;
  });
  return out;
}

}  // namespace orlind::messenger::profiles
