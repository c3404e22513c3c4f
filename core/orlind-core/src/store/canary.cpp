// The canary check that proves the root key when a store opens.

#include <string>
#include <vector>

#include "labels/labels.h"
#include "store/cells.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string canary_ad() {
  return std::string(labels::ad_meta) + "canary";
}

bool opens_to(const Keys& keys, std::span<const std::uint8_t> sealed, std::string_view text) {
  auto plain = keys.open(canary_ad(), sealed, "canary");
  return plain &&
         std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()) == text;
}

struct Candidate {
  std::string associated_data;
  Bytes sealed;
};

// Sealed values whose associated data can be rebuilt from their own row. A
// few per table are enough to tell which key sealed them.
std::expected<std::vector<Candidate>, StoreError> sealed_candidates(sql::Connection& db) {
  struct Probe {
    const char* sql;
    std::string (*associated_data)(sql::Statement&);
    int sealed_column;
  };
  static const Probe probes[] = {
      {"SELECT k, v FROM meta LIMIT 8",
       [](sql::Statement& s) { return std::string(labels::ad_meta) + s.text(0).value_or(""); }, 1},
      {"SELECT peer FROM chats LIMIT 8",
       [](sql::Statement&) { return std::string(labels::ad_chats_peer); }, 0},
      {"SELECT peer FROM contacts WHERE peer IS NOT NULL LIMIT 8",
       [](sql::Statement&) { return std::string(labels::ad_contacts_peer); }, 0},
      {"SELECT id, body FROM messages LIMIT 8",
       [](sql::Statement& s) { return std::string(labels::ad_messages) + s.text(0).value_or(""); },
       1},
      {"SELECT tag, data FROM net_paths LIMIT 8",
       [](sql::Statement& s) {
         return std::string(labels::ad_net_paths) + util::to_hex(s.blob(0).value_or(Bytes{}));
       },
       1},
      {"SELECT seq, data FROM held LIMIT 8",
       [](sql::Statement& s) {
         return std::string(labels::ad_held) + std::to_string(s.int64(0).value_or(0));
       },
       1},
      {"SELECT message_id, emoji FROM reactions LIMIT 8",
       [](sql::Statement& s) { return std::string(labels::ad_reactions) + s.text(0).value_or(""); },
       1},
      {"SELECT message_id, quality, upload, job FROM transfers LIMIT 8",
       [](sql::Statement& s) {
         return std::string(labels::ad_transfers) + s.text(0).value_or("") + ":" +
                std::to_string(s.int64(1).value_or(0)) + ":" +
                (s.int64(2).value_or(0) != 0 ? "1" : "0");
       },
       3},
  };
  std::vector<Candidate> out;
  for (const auto& probe : probes) {
    auto stmt = db.prepare(probe.sql);
    if (!stmt) continue;  // a table this database does not have
    for (;;) {
      auto row = stmt->step();
      ORLIND_TRY(row);
      if (!*row) break;
      auto sealed = stmt->blob(probe.sealed_column);
      if (sealed) out.push_back({probe.associated_data(*stmt), std::move(*sealed)});
    }
  }
  // Outbox cells carry their own key.
  if (auto stmt = db.prepare("SELECT item FROM outbox LIMIT 8")) {
    for (;;) {
      auto row = stmt->step();
      ORLIND_TRY(row);
      if (!*row) break;
      auto cell = stmt->blob(0);
      if (!cell) continue;
      if (auto parts = split_outbox_cell(*cell)) {
        out.push_back({std::string(labels::ad_outbox) + parts->key,
                       Bytes(parts->sealed.begin(), parts->sealed.end())});
      }
    }
  }
  return out;
}

// Whether any table holds a row with a sealed value, checkable or not.
std::expected<bool, StoreError> holds_sealed_rows(sql::Connection& db) {
  static const char* tables[] = {"meta",   "users",     "contacts",  "chats",  "messages",
                                 "outbox", "reactions", "transfers", "groups", "trust",
                                 "gv2",    "held",      "net_paths"};
  for (const char* table : tables) {
    auto stmt = db.prepare(std::string("SELECT EXISTS(SELECT 1 FROM ") + table + ")");
    if (!stmt) continue;
    auto row = stmt->step();
    ORLIND_TRY(row);
    if (*row && stmt->int64(0).value_or(0) != 0) return true;
  }
  return false;
}

}  // namespace

std::expected<void, StoreError> Store::check_canary(std::span<const std::uint8_t> root_key) {
  auto raw = raw_meta("canary");
  ORLIND_TRY(raw);

  if (*raw) {
    if (opens_to(c_.keys, **raw, labels::store_canary)) return {};
    auto legacy = Keys::derive_with(bytes_of(labels::store_legacy_salt), root_key);
    ORLIND_TRY(legacy);
    if (opens_to(*legacy, **raw, labels::store_legacy_canary)) {
      c_.keys = std::move(*legacy);
      return {};
    }
    return std::unexpected(StoreError::wrong_key());
  }

  // No canary row. Writing one under whatever key came would lock the right
  // key out for good, so a store that already holds sealed data must first
  // show which key sealed it.
  auto write_canary = [this](const Keys& keys,
                             std::string_view text) -> std::expected<void, StoreError> {
    auto stmt = c_.db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)");
    ORLIND_TRY(stmt);
    stmt->bind(1, "canary").bind_blob(2, keys.seal(canary_ad(), text));
    return stmt->run();
  };
  auto candidates = sealed_candidates(c_.db);
  ORLIND_TRY(candidates);
  if (candidates->empty()) {
    auto holds = holds_sealed_rows(c_.db);
    ORLIND_TRY(holds);
    if (*holds) return std::unexpected(StoreError::wrong_key());
    return write_canary(c_.keys, labels::store_canary);
  }
  for (const auto& c : *candidates) {
    if (c_.keys.open(c.associated_data, c.sealed, "canary"))
      return write_canary(c_.keys, labels::store_canary);
  }
  auto legacy = Keys::derive_with(bytes_of(labels::store_legacy_salt), root_key);
  ORLIND_TRY(legacy);
  for (const auto& c : *candidates) {
    if (legacy->open(c.associated_data, c.sealed, "canary")) {
      if (auto written = write_canary(*legacy, labels::store_legacy_canary); !written)
        return written;
      c_.keys = std::move(*legacy);
      return {};
    }
  }
  return std::unexpected(StoreError::wrong_key());
}

}  // namespace orlind::store
