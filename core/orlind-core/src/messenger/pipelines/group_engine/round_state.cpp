/*
 * Holds the small state changes of the group rounds, the test for an admin in force, and a strict
 * UUID text parser that yields raw bytes or an empty string.
 */
#include "messenger/pipelines/group_engine/round_state.h"

#include <chrono>

namespace orlind::messenger::group_engine {

void Gv2::mark_later(std::string chat_id, util::MonoTime now) {
  later.insert(std::move(chat_id));
  // Marks at 10.0 s and 10.4 s leave the deadline at 11.0 s, so steady marking cannot keep pushing
  // it back.
  if (!later_at) later_at = now + std::chrono::seconds(1);
}

void Gv2::on_new_connection() {
  round_due = true;
  heads_fetched = false;
  agk_settled = false;
  backoff_until.reset();
}

bool is_current_admin(const GroupV2State& state, std::string_view user_id) {
  const auto& s = state.state;
  // Revocation wins over a listing. Otherwise an entry with since_version 5 counts at version 5
  // but not at 4.
  if (groups_v2::is_revoked(s.revoked_user_ids(), user_id)) return false;
  for (const auto& a : s.admins())
    if (a.user_id() == user_id && a.since_version() <= s.version()) return true;
  return false;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// 32 hex digits, either bare or with hyphens exactly at 8-4-4-4-12.
std::string digits(std::string_view t) {
  std::string out;
  if (t.size() == 36) {
    for (std::size_t pos : {8u, 13u, 18u, 23u})
      if (t[pos] != '-') return {};
  } else if (t.size() != 32) {
    return {};
  }
  // Holds the first digit of a pair, or -1 between pairs: '4' then 'f' gives the byte 0x4f.
  int high = -1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23)) continue;
    const int v = hex_value(t[i]);
    if (v < 0) return {};
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  return out.size() == 16 ? out : std::string{};
}

}  // namespace

std::string uuid_bytes(std::string_view text) {
  if (starts_with_nocase(text, "urn:uuid:")) return digits(text.substr(9));
  // The size test comes first because front() and back() need a non-empty text.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
    return digits(text.substr(1, text.size() - 2));
  return digits(text);
}

}  // namespace orlind::messenger::group_engine
