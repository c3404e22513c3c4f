/*
 * Replaces the photo list and avatar of the own profile in one transaction and works out which
 * photos dropped out. The requested order is rebuilt from photos the profile already has and from
 * newly uploaded ones, then handed to the `save` callback. The removed photos go back to the
 * caller, and a helper turns them into blob ids.
 */
#include "messenger/features/profile_photos.h"

#include <algorithm>
#include <set>

#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

// Compares ids by position, so a mere change of order counts as a difference.
bool same_ids(const google::protobuf::RepeatedPtrField<v1::ProfilePhoto>& a,
              const std::vector<v1::ProfilePhoto>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.photo_id() == y.photo_id(); });
}

}  // namespace

std::expected<std::optional<std::vector<v1::ProfilePhoto>>, MessengerError> set_profile_photos(
    store::Store& store, const std::vector<v1::ProfilePhoto>& uploaded,
    const std::vector<ProfilePhotoInput>& requested, const std::string& avatar_jpeg,
    std::int64_t now_ms, const std::string& own_user_id, const SaveProfile& save) {
  using Removed = std::optional<std::vector<v1::ProfilePhoto>>;
  // The transaction can carry only a store error, so the real reason for a refusal travels out
  // through this variable.
  std::optional<MessengerError> refused;
  Removed removed;
  auto done = store.atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    // A refusal rolls back too: it ends the transaction with a marker error.
    auto refuse = [&](MessengerError e) -> std::expected<void, store::StoreError> {
      refused = std::move(e);
      return std::unexpected(store::StoreError::database("refused"));
    };
    auto mine = my_profile(st);
    ORLIND_TRY(mine);
    if (!*mine) return refuse(MessengerError::invalid("set a profile name first"));
    v1::ProfileUpdate profile = std::move(**mine);

    std::vector<v1::ProfilePhoto> list;
    // Entries without an id take the uploads in turn: new, B, new with uploads X and Y gives X, B,
    // Y.
    std::size_t next = 0;
    for (const auto& entry : requested) {
      if (entry.photo_id) {
        auto it = std::find_if(
            profile.photos().begin(), profile.photos().end(),
            [&](const v1::ProfilePhoto& p) { return p.photo_id() == *entry.photo_id; });
        if (it == profile.photos().end()) return refuse(MessengerError::not_found());
        list.push_back(*it);
      } else {
        if (next >= uploaded.size())
          return refuse(MessengerError::invalid("one uploaded photo per new entry"));
        list.push_back(uploaded[next++]);
      }
    }
    // Nothing to save or announce; the result stays empty, unlike a saved change that removed no
    // photo, which answers an empty list.
    if (same_ids(profile.photos(), list) && profile.avatar_jpeg() == avatar_jpeg) return {};

    std::set<std::string> kept;
    for (const auto& p : list) kept.insert(p.photo_id());
    std::vector<v1::ProfilePhoto> gone;
    // Has to run before the profile's list is cleared, as it reads the old photos from there.
    for (const auto& p : profile.photos())
      if (!kept.contains(p.photo_id())) gone.push_back(p);

    profile.clear_photos();
    for (auto& p : list) *profile.add_photos() = std::move(p);
    profile.set_avatar_jpeg(avatar_jpeg);
    // The stamp grows with each saved change even if the clock went back: with 5000 stored and a
    // clock of 4000 it becomes 5001.
    profile.set_updated_at_ms(std::max(now_ms, profile.updated_at_ms() + 1));
    if (auto saved = save(st, own_user_id, profile); !saved)
      return refuse(std::move(saved.error()));
    removed = std::move(gone);
    return {};
  });
  // Looked at before `done`, which after a refusal holds just the marker error.
  if (refused) return std::unexpected(std::move(*refused));
  ORLIND_TRY_MAP(MessengerError::from, done);
  return removed;
}

std::vector<std::string> removed_blob_ids(const std::vector<v1::ProfilePhoto>& removed) {
  std::vector<std::string> out;
  // A photo without an image has no blob to name, so the result can be shorter than the input.
  for (const auto& p : removed)
    if (p.has_image()) out.push_back(p.image().blob_id());
  return out;
}

}  // namespace orlind::messenger
