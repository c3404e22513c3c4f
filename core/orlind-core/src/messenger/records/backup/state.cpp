#include "messenger/records/backup/state.h"

#include "crypto/random.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::messenger::backup {

std::string to_text(const Persisted& record) {
  // Every member is an integer, a text, a flag or a list of them: writing cannot fail.
  return json::to_json(record).value_or(std::string());
}

std::optional<Persisted> from_text(std::string_view text) {
  auto record = json::from_json<Persisted>(text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::expected<void, MessengerError> save(store::Store& store, const Persisted& record) {
  const std::string text = to_text(record);
  auto written = store.set_meta(
      kStateKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ORLIND_TRY_MAP(MessengerError::from, written);
  return {};
}

std::expected<Persisted, MessengerError> load(store::Store& store) {
  auto stored = store.meta(kStateKey);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  Persisted record;
  if (*stored) {
    const auto& bytes = **stored;
    // An unreadable record is replaced by the default one below, with a new jitter.
    if (auto read = from_text(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      record = std::move(*read);
    }
  }
  if (record.jitter_ms != 0) return record;
  record.jitter_ms =
      1 + static_cast<std::int64_t>(crypto::random_below(static_cast<std::uint32_t>(kMaxJitterMs)));
  ORLIND_TRY(save(store, record));
  return record;
}

std::expected<void, MessengerError> allow_shrink(store::Store& store) {
  auto state = load(store);
  ORLIND_TRY(state);
  if (state->allow_shrink) return {};
  state->allow_shrink = true;
  return save(store, *state);
}

}  // namespace orlind::messenger::backup
