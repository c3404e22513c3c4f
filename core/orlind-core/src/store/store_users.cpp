// Users and trust records, and the list of known peers and their contacts.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<std::optional<Bytes>, StoreError> read_sealed_by_tag(sql::Connection& db,
                                                                   const Keys& keys,
                                                                   const char* sql, const Tag& tag,
                                                                   const std::string& ad,
                                                                   std::string_view label) {
  auto stmt = db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<Bytes>();
  auto cell = stmt->blob(0);
  ORLIND_TRY(cell);
  auto plain = keys.open(ad, *cell, label);
  ORLIND_TRY(plain);
  return std::optional<Bytes>(std::move(*plain));
}

std::expected<std::optional<Bytes>, StoreError> Store::user(std::string_view user_id) {
  return read_sealed_by_tag(db_, keys_, "SELECT data FROM users WHERE tag = ?1", keys_.tag(user_id),
                            std::string(labels::ad_users) + std::string(user_id), "user");
}

std::expected<void, StoreError> Store::set_user(std::string_view user_id,
                                                std::span<const std::uint8_t> record) {
  return write_user(keys_.tag(user_id),
                    keys_.seal(std::string(labels::ad_users) + std::string(user_id), record));
}

SealedUser UserSealer::seal(std::string_view user_id, std::span<const std::uint8_t> record) const {
  return {std::string(user_id),
          keys_.seal(std::string(labels::ad_users) + std::string(user_id), record), handle_};
}

std::expected<bool, StoreError> Store::set_sealed_user(std::string_view user_id,
                                                       const SealedUser& record) {
  if (record.handle != handle_id_ || record.user_id != user_id) return false;
  ORLIND_TRY(write_user(keys_.tag(user_id), record.sealed));
  return true;
}

std::expected<void, StoreError> Store::write_user(const Tag& tag,
                                                  std::span<const std::uint8_t> sealed) {
  // A sender's record is written with every envelope it sends: updating the row in place
  // leaves the key's index untouched, where a replace deletes and inserts both.
  // The sealed bytes outlive both statements.
  auto update = db_.cached("UPDATE users SET data = ?2 WHERE tag = ?1");
  ORLIND_TRY(update);
  update->bind_blob(1, tag).bind_blob_in_place(2, sealed);
  if (auto done = update->run(); !done) return done;
  if (update->changes() > 0) return {};
  auto insert = db_.cached("INSERT INTO users (tag, data) VALUES (?1, ?2)");
  ORLIND_TRY(insert);
  insert->bind_blob(1, tag).bind_blob_in_place(2, sealed);
  return insert->run();
}

std::expected<std::optional<Bytes>, StoreError> Store::trust(std::string_view user_id) {
  return read_sealed_by_tag(db_, keys_, "SELECT data FROM trust WHERE tag = ?1", keys_.tag(user_id),
                            std::string(labels::ad_trust) + std::string(user_id), "trust");
}

std::expected<void, StoreError> Store::set_trust(std::string_view user_id,
                                                 std::span<const std::uint8_t> record) {
  auto stmt = db_.cached("INSERT OR REPLACE INTO trust (tag, data) VALUES (?1, ?2)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(user_id))
      .bind_blob(2, keys_.seal(std::string(labels::ad_trust) + std::string(user_id), record));
  return stmt->run();
}

std::expected<void, StoreError> Store::delete_trust(std::string_view user_id) {
  auto stmt = db_.cached("DELETE FROM trust WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(user_id));
  return stmt->run();
}

std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, StoreError>
Store::contact(std::string_view user_id) {
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto stmt = db_.prepare("SELECT phone, name FROM contacts WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(user_id));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return Pair();
  auto phone = stmt->opt_blob(0);
  ORLIND_TRY(phone);
  auto name = stmt->opt_blob(1);
  ORLIND_TRY(name);
  const std::string id(user_id);
  Pair out;
  if (*phone) {
    auto text = keys_.open_text(std::string(labels::ad_contacts_phone) + id, **phone, "phone");
    ORLIND_TRY(text);
    out.first = std::move(*text);
  }
  if (*name) {
    auto text = keys_.open_text(std::string(labels::ad_contacts_name) + id, **name, "name");
    ORLIND_TRY(text);
    out.second = std::move(*text);
  }
  return out;
}

std::expected<std::vector<std::string>, StoreError> Store::known_peers() {
  std::vector<std::string> peers;
  {
    auto stmt = db_.prepare("SELECT peer FROM chats");
    ORLIND_TRY(stmt);
    for (;;) {
      auto has = stmt->step();
      ORLIND_TRY(has);
      if (!*has) break;
      auto cell = stmt->blob(0);
      ORLIND_TRY(cell);
      auto peer = keys_.open_text(labels::ad_chats_peer, *cell, "chat");
      ORLIND_TRY(peer);
      peers.push_back(std::move(*peer));
    }
  }
  {
    auto stmt = db_.prepare("SELECT tag, peer FROM contacts WHERE peer IS NOT NULL");
    ORLIND_TRY(stmt);
    for (;;) {
      auto has = stmt->step();
      ORLIND_TRY(has);
      if (!*has) break;
      auto tag = stmt->blob(0);
      ORLIND_TRY(tag);
      auto cell = stmt->blob(1);
      ORLIND_TRY(cell);
      auto peer = keys_.open_text(labels::ad_contacts_peer, *cell, "contact");
      ORLIND_TRY(peer);
      // A peer copied from another row would list someone under the wrong row.
      const Tag expected = keys_.tag(*peer);
      if (!std::equal(tag->begin(), tag->end(), expected.begin(), expected.end()))
        return std::unexpected(StoreError::corrupt("contact"));
      peers.push_back(std::move(*peer));
    }
  }
  std::erase_if(peers, [](const std::string& p) { return p.starts_with("g:"); });
  std::stable_sort(peers.begin(), peers.end());
  peers.erase(std::unique(peers.begin(), peers.end()), peers.end());
  return peers;
}

std::expected<std::vector<ContactRow>, StoreError> Store::contacts() {
  auto peers = known_peers();
  ORLIND_TRY(peers);
  std::vector<ContactRow> out;
  out.reserve(peers->size());
  for (const auto& peer : *peers) {
    auto row = contact_row(peer);
    ORLIND_TRY(row);
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace orlind::store
