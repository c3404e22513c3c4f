#include "messenger/base/media_policy.h"

#include "util/expected.h"

namespace orlind::messenger::media {

std::string policy_record(const MediaPolicy& policy) {
  // Every member has a name, so writing cannot fail.
  return json::to_json(policy).value_or(std::string());
}

MediaPolicy policy_from_record(std::string_view text) {
  // A damaged or foreign record is not worth failing the messenger for: the user gets the
  // defaults back, as on a first start.
  return json::from_json<MediaPolicy>(text).value_or(MediaPolicy{});
}

std::expected<MediaPolicy, store::StoreError> load_policy(store::Store& store) {
  auto stored = store.meta(kPolicyKey);
  ORLIND_TRY(stored);
  if (!*stored) return MediaPolicy{};
  const auto& bytes = **stored;
  return policy_from_record(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<void, store::StoreError> save_policy(store::Store& store, const MediaPolicy& policy) {
  const std::string text = policy_record(policy);
  return store.set_meta(
      kPolicyKey, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size()));
}

}  // namespace orlind::messenger::media
