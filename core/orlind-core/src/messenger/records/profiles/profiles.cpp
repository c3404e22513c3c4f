/*
 * Merges what a peer sends about itself into its contact row and reports whether something shown
 * has changed. Both entry points try the phone first, independent of the profile's time, and then
 * compare that time with the stored one. A stub can move only the name, whereas a newer full
 * profile replaces name, picture and extra data and removes photo files that are no longer listed.
 */
#include "messenger/records/profiles/profiles.h"

#include "messenger/records/profiles/records.h"
#include "proto/profile_rules.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::engine {
namespace {

std::span<const std::uint8_t> as_span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string clean_name(std::string_view text) {
  return proto::clean_display_name(text);
}

std::expected<bool, store::StoreError> learn_phone(store::Store& db, std::string_view user_id,
                                                   std::string_view phone) {
  auto accepted = proto::profile_phone(phone);
  if (!accepted) return false;
  auto known = store::contacts(db).phone_and_name(user_id);
  ORLIND_TRY(known);
  // A known number is never replaced here, so a later, different one from the peer has no effect.
  if (known->first) return false;
  ORLIND_TRY(store::contacts(db).set_phone(user_id, *accepted));
  return true;
}

std::expected<StubResult, store::StoreError> apply_profile_stub(store::Store& db,
                                                                std::string_view user_id,
                                                                const v1::ProfileUpdate& stub) {
  StubResult out;
  auto learned = learn_phone(db, user_id, stub.phone_number());
  ORLIND_TRY(learned);
  out.changed = *learned;
  auto row = store::contacts(db).row(user_id);
  ORLIND_TRY(row);
  const std::string name = clean_name(stub.display_name());
  const std::int64_t t = stub.updated_at_ms(), s = row->profile_at;
  // A stub without a time can't be ordered, so its name is taken whenever it differs. An empty
  // name never erases the stored one.
  if ((s < t || t == 0) && !name.empty() && row->profile_name != name) {
    // Only the name moves: picture and profile time stay as stored.
    std::optional<std::span<const std::uint8_t>> avatar;
    if (row->avatar) avatar = std::span<const std::uint8_t>(*row->avatar);
    // Passing s back keeps the full profile due. With s = 100 and t = 200 the name changes now,
    // newer is true, and apply_full_profile still accepts the profile of time 200 because 100 is
    // below it.
    ORLIND_TRY(store::contacts(db).set_profile(user_id, name, avatar, s));
    out.changed = true;
  }
  out.newer = t > 0 && s < t;
  return out;
}

std::expected<bool, store::StoreError> apply_full_profile(store::Store& db,
                                                          std::string_view user_id,
                                                          const v1::ProfileUpdate& profile) {
  if (profile.updated_at_ms() == 0) {
    auto stub = apply_profile_stub(db, user_id, profile);
    ORLIND_TRY(stub);
    return stub->changed;
  }
  auto learned = learn_phone(db, user_id, profile.phone_number());
  ORLIND_TRY(learned);
  bool changed = *learned;
  auto row = store::contacts(db).row(user_id);
  ORLIND_TRY(row);
  // An equal time counts as already applied; only a newly learned phone can then make the result
  // true.
  if (row->profile_at >= profile.updated_at_ms()) return changed;

  // Nothing of a contact's profile is stored or shown before it is cleaned.
  v1::ProfileUpdate clean = profile;
  profiles::sanitize(clean);
  std::optional<std::string> name;
  if (!clean.display_name().empty()) name = clean.display_name();
  std::optional<std::span<const std::uint8_t>> avatar;
  // The span points into clean, which must stay alive and unchanged until the last comparison
  // below.
  if (!clean.avatar_jpeg().empty()) avatar = as_span(clean.avatar_jpeg());
  ORLIND_TRY(store::contacts(db).set_profile(user_id, name, avatar, clean.updated_at_ms()));

  // Read before the overwrite, since both prune and the final comparison need the old photo list.
  auto old_extra = profiles::read_extra(db, user_id);
  ORLIND_TRY(old_extra);
  const auto extra = profiles::extra_bytes(clean);
  std::optional<std::span<const std::uint8_t>> extra_span;
  if (extra) extra_span = as_span(*extra);
  ORLIND_TRY(store::contacts(db).set_profile_extra(user_id, extra_span));
  if (db.media_root())
    profiles::prune(*db.media_root(), db, user_id, old_extra->photos(), clean.photos());

  // row still holds the values read before set_profile, so this compares old with new.
  const bool name_differs = row->profile_name != name;
  const bool avatar_differs =
      row->avatar.has_value() != avatar.has_value() ||
      (avatar && !std::equal(avatar->begin(), avatar->end(), row->avatar->begin(),
                             row->avatar->end()));
  return changed || name_differs || avatar_differs || profiles::extra_differs(*old_extra, clean);
}

}  // namespace orlind::messenger::engine
