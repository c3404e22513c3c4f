/*
 * Brings push and VoIP tokens into the form they are kept in, then writes them to the store's meta
 * table and to the shared in-memory holder. The form functions touch no state and the keep
 * functions check nothing, so a caller runs the form step first and passes its result on.
 */
#include "messenger/features/push_tokens.h"

#include <span>

#include "messenger/base/shared.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::expected<void, MessengerError> store_text(Shared& shared, std::string_view key,
                                               const std::string& value) {
  auto db = shared.db();
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  ORLIND_TRY_MAP(MessengerError::from, db->set_meta(key, bytes));
  return {};
}

}  // namespace

std::string push_token_form(const std::optional<std::string>& token) {
  if (!token) return {};
  return std::string(util::trim_white_space(*token));
}

std::expected<std::string, MessengerError> voip_token_form(
    const std::optional<std::string>& token) {
  std::string value = push_token_form(token);
  // Lower case comes first because `is_hex_digit` accepts only a to f: " AB12 " ends as "ab12",
  // and 200 digits pass while 201 do not.
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (value.size() > kMaxVoipTokenBytes)
    return std::unexpected(MessengerError::invalid(kBadVoipToken));
  for (char c : value)
    if (!is_hex_digit(c)) return std::unexpected(MessengerError::invalid(kBadVoipToken));
  return value;
}

std::expected<void, MessengerError> keep_push_token(Shared& shared, PushTokens& tokens,
                                                    const std::string& token) {
  // The store is written first, so that a failed write returns before the in-memory token changes.
  if (auto r = store_text(shared, "push_token", token); !r) return r;
  tokens.set_push(token);
  return {};
}

std::expected<void, MessengerError> keep_voip_token(Shared& shared, PushTokens& tokens,
                                                    const std::string& token) {
  if (auto r = store_text(shared, "voip_token", token); !r) return r;
  tokens.set_voip(token);
  return {};
}

}  // namespace orlind::messenger
