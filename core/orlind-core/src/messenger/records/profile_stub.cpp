/*
 * Reads the own profile from the store's meta values and condenses it, with the measured link
 * class, bot flag and configured phone, into the stub sent along with content.
 */
#include "messenger/records/profile_stub.h"

#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "profile.pb.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {

std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> my_profile(store::Store& db) {
  auto value = db.meta("my_profile");
  ORLIND_TRY(value);
  // Unset is a normal result; only bytes that don't parse become an error.
  if (!*value) return std::optional<v1::ProfileUpdate>();
  v1::ProfileUpdate profile;
  if (!profile.ParseFromArray((*value)->data(), static_cast<int>((*value)->size())))
    return std::unexpected(store::StoreError::corrupt("profile"));
  return profile;
}

std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> sender_stub(
    store::Store& db, const Shared& shared, const media::MediaState& media) {
  auto stored = my_profile(db);
  ORLIND_TRY(stored);
  const std::uint8_t link_class = media.own_class();
  const std::string phone(util::trim_white_space(shared.config().phone));
  v1::ProfileUpdate stub;
  if (*stored) {
    stub.set_display_name((*stored)->display_name());
    stub.set_updated_at_ms((*stored)->updated_at_ms());
  }
  stub.set_link_speed(static_cast<std::int32_t>(link_class));
  stub.set_bot(shared.bot());
  // Example: no stored profile, no bot, a blank phone and link class 2 give a stub without a
  // number; with link class 0 there is none at all.
  if (stub.updated_at_ms() > 0 || shared.bot() || !phone.empty()) {
    stub.set_phone_number(phone);
    return stub;
  }
  if (link_class != 0) return stub;
  return std::optional<v1::ProfileUpdate>();
}

}  // namespace orlind::messenger
