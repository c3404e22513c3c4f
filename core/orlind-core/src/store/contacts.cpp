// ContactTable: reading contacts rows, the targeted upserts of their columns and the list
// of known peers; and the core's opening of contact cells, which the chat list shares.

#include <cstring>
#include <functional>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

std::string ad_for(std::string_view prefix, std::string_view user_id) {
  return std::string(prefix) + std::string(user_id);
}

// Trimmed; nothing when absent or blank.
std::optional<std::string> trimmed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto t = util::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Nothing when absent or empty.
std::optional<std::span<const std::uint8_t>> non_empty(
    std::optional<std::span<const std::uint8_t>> bytes) {
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace

std::expected<ContactRow, StoreError> ContactTable::row(std::string_view user_id) {
  // Cached: readers of single contacts come often.
  static const std::string sql =
      "SELECT " + std::string(CONTACT_COLUMNS) + " FROM contacts WHERE tag = ?1";
  auto stmt = c_.db.cached(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id));
  auto row = stmt->step();
  ORLIND_TRY(row);
  if (!*row) {
    ContactRow out;
    out.peer = std::string(user_id);
    return out;
  }
  return c_.open_contact(*stmt, 0, user_id);
}

std::expected<std::string, StoreError> StoreCore::open_text_cell(std::string_view ad,
                                                                 std::string_view ad_tail,
                                                                 std::span<const std::uint8_t> cell,
                                                                 std::string_view label,
                                                                 OpenedCells memo) const {
  if (!memo) {
    if (ad_tail.empty()) return keys.open_text(ad, cell, label);
    return keys.open_text(std::string(ad).append(ad_tail), cell, label);
  }
  // The key is the associated data, a zero byte and the cell; the associated data is read
  // back from its front, so a contact's cells join no texts of their own.
  std::string& key = memo_key;
  key.assign(ad).append(ad_tail).push_back('\0');
  key.append(cell.begin(), cell.end());
  if (const std::string* seen = memo->take(key)) return *seen;
  auto text =
      keys.open_text(std::string_view(key).substr(0, ad.size() + ad_tail.size()), cell, label);
  if (!text) return text;
  memo->put(key, *text);
  return text;
}

std::size_t StoreCore::SealedKeyHash::operator()(std::string_view key) const {
  // The tag is already as good as random: its last bytes serve as the hash, unhashed again.
  std::size_t last = 0;
  if (key.size() < sizeof last) return std::hash<std::string_view>{}(key);
  std::memcpy(&last, key.data() + key.size() - sizeof last, sizeof last);
  return last ^ key.size();
}

std::expected<ContactRow, StoreError> StoreCore::open_contact(const sql::Statement& stmt, int first,
                                                              std::string_view user_id,
                                                              OpenedCells memo) const {
  ContactRow out;
  out.peer = std::string(user_id);
  // Opened where the statement holds them: the cells are not kept.
  std::optional<std::span<const std::uint8_t>> cells[6];
  const int cell_columns[6] = {0, 1, 2, 3, 4, 8};
  for (int i = 0; i < 6; ++i) {
    auto cell = stmt.opt_blob_view(first + cell_columns[i]);
    ORLIND_TRY(cell);
    cells[i] = *cell;
  }
  auto profile_at = stmt.int64(first + 5);
  auto link_speed = stmt.int64(first + 6);
  auto bot_seen = stmt.int64(first + 7);
  ORLIND_TRY(profile_at);
  ORLIND_TRY(link_speed);
  ORLIND_TRY(bot_seen);
  out.profile_at = *profile_at;
  out.link_speed =
      *link_speed >= 0 && *link_speed <= 4 ? static_cast<std::uint8_t>(*link_speed) : 0;
  out.bot_seen = *bot_seen;

  struct TextCell {
    std::optional<std::string>* field;
    std::string_view ad;
    const char* label;
  };
  const TextCell texts[4] = {{&out.phone, labels::ad_contacts_phone, "phone"},
                             {&out.name, labels::ad_contacts_name, "name"},
                             {&out.ab_name, labels::ad_contacts_ab_name, "address book name"},
                             {&out.profile_name, labels::ad_contacts_profile_name, "profile name"}};
  for (int i = 0; i < 4; ++i) {
    if (!cells[i]) continue;
    auto text = open_text_cell(texts[i].ad, user_id, *cells[i], texts[i].label, memo);
    ORLIND_TRY(text);
    *texts[i].field = std::move(*text);
  }
  if (cells[4]) {
    auto avatar = keys.open(ad_for(labels::ad_contacts_avatar, user_id), *cells[4], "avatar");
    ORLIND_TRY(avatar);
    out.avatar = std::move(*avatar);
  }
  if (cells[5]) {
    auto mine = keys.open(ad_for(labels::ad_contacts_my_avatar, user_id), *cells[5], "own picture");
    ORLIND_TRY(mine);
    out.my_avatar = std::move(*mine);
  }
  return out;
}

std::expected<void, StoreError> ContactTable::upsert_contact(
    std::string_view user_id, const char* sql, int peer_index,
    const std::function<void(sql::Statement&)>& bind) {
  // The contact list opens every row's peer as text and fails as a whole on
  // one that is not, so such an identifier is never written.
  if (!util::is_valid_utf8(user_id)) return std::unexpected(StoreError::corrupt("contact"));
  auto stmt = c_.db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id));
  bind(*stmt);
  stmt->bind_blob(peer_index, c_.keys.seal(labels::ad_contacts_peer, user_id));
  return stmt->run();
}

std::expected<void, StoreError> ContactTable::set_phone(std::string_view user_id,
                                                        std::string_view phone) {
  return upsert_contact(user_id,
                        "INSERT INTO contacts (tag, phone, peer) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (tag) DO UPDATE SET phone = excluded.phone, peer = "
                        "excluded.peer",
                        3, [&](sql::Statement& s) {
                          s.bind_blob(
                              2, c_.keys.seal(ad_for(labels::ad_contacts_phone, user_id), phone));
                        });
}

std::expected<void, StoreError> ContactTable::set_peer_name(std::string_view user_id,
                                                            std::optional<std::string_view> name) {
  const auto clean = trimmed(name);
  return upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, name, peer) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (tag) DO UPDATE SET name = excluded.name, peer = excluded.peer",
      3, [&](sql::Statement& s) {
        if (clean) {
          s.bind_blob(2, c_.keys.seal(ad_for(labels::ad_contacts_name, user_id), *clean));
        } else {
          s.bind_null(2);
        }
      });
}

std::expected<void, StoreError> ContactTable::set_custom_avatar(
    std::string_view user_id, std::optional<std::span<const std::uint8_t>> picture) {
  const auto bytes = non_empty(picture);
  return upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, my_avatar, peer) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (tag) DO UPDATE SET my_avatar = excluded.my_avatar, peer = excluded.peer",
      3, [&](sql::Statement& s) {
        if (bytes) {
          s.bind_blob(2, c_.keys.seal(ad_for(labels::ad_contacts_my_avatar, user_id), *bytes));
        } else {
          s.bind_null(2);
        }
      });
}

std::expected<bool, StoreError> ContactTable::set_address_book_name(
    std::string_view user_id, std::optional<std::string_view> name) {
  const auto clean = trimmed(name);
  auto row = this->row(user_id);
  ORLIND_TRY(row);
  if (row->ab_name == clean) return false;
  auto done = upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, ab_name, peer) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (tag) DO UPDATE SET ab_name = excluded.ab_name, peer = excluded.peer",
      3, [&](sql::Statement& s) {
        if (clean) {
          s.bind_blob(2, c_.keys.seal(ad_for(labels::ad_contacts_ab_name, user_id), *clean));
        } else {
          s.bind_null(2);
        }
      });
  ORLIND_TRY(done);
  return true;
}

std::expected<void, StoreError> ContactTable::set_profile(
    std::string_view user_id, std::optional<std::string_view> name,
    std::optional<std::span<const std::uint8_t>> picture, std::int64_t profile_at) {
  const auto clean = trimmed(name);
  const auto bytes = non_empty(picture);
  return upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, profile_name, avatar, profile_at, peer) "
      "VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (tag) DO UPDATE SET profile_name = excluded.profile_name, "
      "avatar = excluded.avatar, profile_at = excluded.profile_at, peer = excluded.peer",
      5, [&](sql::Statement& s) {
        if (clean) {
          s.bind_blob(2, c_.keys.seal(ad_for(labels::ad_contacts_profile_name, user_id), *clean));
        } else {
          s.bind_null(2);
        }
        if (bytes) {
          s.bind_blob(3, c_.keys.seal(ad_for(labels::ad_contacts_avatar, user_id), *bytes));
        } else {
          s.bind_null(3);
        }
        s.bind(4, profile_at);
      });
}

std::expected<void, StoreError> ContactTable::set_profile_extra(
    std::string_view user_id, std::optional<std::span<const std::uint8_t>> extra) {
  const auto bytes = non_empty(extra);
  return upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, profile_extra, peer) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (tag) DO UPDATE SET profile_extra = excluded.profile_extra, "
      "peer = excluded.peer",
      3, [&](sql::Statement& s) {
        if (bytes) {
          s.bind_blob(2, c_.keys.seal(ad_for(labels::ad_contacts_profile_extra, user_id), *bytes));
        } else {
          s.bind_null(2);
        }
      });
}

std::expected<std::optional<Bytes>, StoreError> ContactTable::profile_extra(
    std::string_view user_id) {
  auto stmt = c_.db.prepare("SELECT profile_extra FROM contacts WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<Bytes>();
  auto cell = stmt->opt_blob(0);
  ORLIND_TRY(cell);
  if (!*cell) return std::optional<Bytes>();
  auto plain =
      c_.keys.open(ad_for(labels::ad_contacts_profile_extra, user_id), **cell, "profile extra");
  ORLIND_TRY(plain);
  return std::optional<Bytes>(std::move(*plain));
}

std::expected<bool, StoreError> ContactTable::set_link_speed(std::string_view user_id,
                                                             std::uint8_t speed) {
  // A class outside 0..4 reads back as unknown, so it is stored as unknown;
  // stored as given it would count as a change on every call.
  if (speed > 4) speed = 0;
  auto row = this->row(user_id);
  ORLIND_TRY(row);
  if (row->link_speed == speed) return false;
  auto done = upsert_contact(
      user_id,
      "INSERT INTO contacts (tag, link_speed, peer) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (tag) DO UPDATE SET link_speed = excluded.link_speed, peer = excluded.peer",
      3, [&](sql::Statement& s) { s.bind(2, std::int64_t{speed}); });
  ORLIND_TRY(done);
  return true;
}

std::expected<void, StoreError> ContactTable::set_bot_seen(std::string_view user_id,
                                                           std::int64_t at_ms) {
  return upsert_contact(user_id,
                        "INSERT INTO contacts (tag, bot_seen, peer) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (tag) DO UPDATE SET bot_seen = MAX(bot_seen, "
                        "excluded.bot_seen), peer = excluded.peer",
                        3, [&](sql::Statement& s) { s.bind(2, at_ms); });
}

std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, StoreError>
ContactTable::phone_and_name(std::string_view user_id) {
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto stmt = c_.db.prepare("SELECT phone, name FROM contacts WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id));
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
    auto text = c_.keys.open_text(std::string(labels::ad_contacts_phone) + id, **phone, "phone");
    ORLIND_TRY(text);
    out.first = std::move(*text);
  }
  if (*name) {
    auto text = c_.keys.open_text(std::string(labels::ad_contacts_name) + id, **name, "name");
    ORLIND_TRY(text);
    out.second = std::move(*text);
  }
  return out;
}

std::expected<std::vector<std::string>, StoreError> ContactTable::known_peers() {
  std::vector<std::string> peers;
  {
    auto stmt = c_.db.prepare("SELECT peer FROM chats");
    ORLIND_TRY(stmt);
    for (;;) {
      auto has = stmt->step();
      ORLIND_TRY(has);
      if (!*has) break;
      auto cell = stmt->blob(0);
      ORLIND_TRY(cell);
      auto peer = c_.keys.open_text(labels::ad_chats_peer, *cell, "chat");
      ORLIND_TRY(peer);
      peers.push_back(std::move(*peer));
    }
  }
  {
    auto stmt = c_.db.prepare("SELECT tag, peer FROM contacts WHERE peer IS NOT NULL");
    ORLIND_TRY(stmt);
    for (;;) {
      auto has = stmt->step();
      ORLIND_TRY(has);
      if (!*has) break;
      auto tag = stmt->blob(0);
      ORLIND_TRY(tag);
      auto cell = stmt->blob(1);
      ORLIND_TRY(cell);
      auto peer = c_.keys.open_text(labels::ad_contacts_peer, *cell, "contact");
      ORLIND_TRY(peer);
      // A peer copied from another row would list someone under the wrong row.
      const Tag expected = c_.keys.tag(*peer);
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

std::expected<std::vector<ContactRow>, StoreError> ContactTable::all() {
  auto peers = known_peers();
  ORLIND_TRY(peers);
  std::vector<ContactRow> out;
  out.reserve(peers->size());
  for (const auto& peer : *peers) {
    auto row = this->row(peer);
    ORLIND_TRY(row);
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace orlind::store
