/*
 * Keeps the backup's state as one JSON text under a single meta key of the store, and gives the
 * list of acks its JSON form, an array of two-text arrays. Saving and loading both go through the
 * text conversions here. Loading is not purely a read: it also writes when the record has no
 * jitter yet, so callers need a store they may write to.
 */
#include "messenger/backup/state.h"

#include "crypto/random.h"
#include "store/store.h"

namespace orlind::messenger::backup_e2e {

void AckList::write(json::Writer& w, const std::vector<Ack>& acks) {
  w.begin_array();
  for (const auto& [key_id, device] : acks) {
    w.begin_array();
    w.string(key_id);
    w.string(device);
    w.end_array();
  }
  w.end_array();
}

std::expected<void, json::Error> AckList::read(json::Reader& r, std::vector<Ack>& acks) {
  // Earlier content is dropped even if reading then fails, and a failure midway leaves the pairs
  // read so far in `acks`.
  acks.clear();
  if (auto b = r.begin_array(); !b) return b;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto b = r.begin_array(); !b) return b;
    Ack ack;
    for (std::string* part : {&ack.first, &ack.second}) {
      auto next = r.next_element();
      if (!next) return std::unexpected(next.error());
      if (!*next) return r.fail(json::ErrorKind::invalid_length, "an ack needs two texts");
      auto text = r.read_string();
      if (!text) return std::unexpected(text.error());
      *part = std::move(*text);
    }
    // A third request must find the end of the inner array, so ["a","b","c"] is refused instead of
    // losing "c".
    auto end = r.next_element();
    if (!end) return std::unexpected(end.error());
    if (*end) return r.fail(json::ErrorKind::invalid_length, "an ack holds two texts");
    acks.push_back(std::move(ack));
  }
}

}  // namespace orlind::messenger::backup_e2e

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
  if (!written) return std::unexpected(MessengerError::from(written.error()));
  return {};
}

std::expected<Persisted, MessengerError> load(store::Store& store) {
  auto stored = store.meta(kStateKey);
  if (!stored) return std::unexpected(MessengerError::from(stored.error()));
  Persisted record;
  if (*stored) {
    const auto& bytes = **stored;
    // An unreadable record is replaced by the default one below, with a new jitter.
    if (auto read = from_text(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      record = std::move(*read);
    }
  }
  // A jitter of 0 means none has been drawn. Any other value is returned unchanged, which keeps it
  // the same from one load to the next.
  if (record.jitter_ms != 0) return record;
  // The added 1 keeps a drawn 0 from being stored as the unset mark, which would cause a new draw
  // at the next load. The record is saved before it is returned; if that fails, the caller gets
  // the error and not an unsaved jitter.
  record.jitter_ms =
      1 + static_cast<std::int64_t>(crypto::random_below(static_cast<std::uint32_t>(kMaxJitterMs)));
  if (auto saved = save(store, record); !saved) return std::unexpected(saved.error());
  return record;
}

}  // namespace orlind::messenger::backup
