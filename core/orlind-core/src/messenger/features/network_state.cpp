/*
 * Takes in what the application reports about the network and turns it into kept state, engine
 * commands and stored path records. The id and type changes swap the new value in and answer a
 * command only if it differs from the old one, so repeated reports are quiet. Detection results
 * are reduced to known class names and stored per network, which needs an id reported earlier. The
 * manifest functions form a chain: one fetches the verified payload, the other takes a pushed
 * route out of it.
 */
#include "messenger/features/network_state.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/media/hd_later.h"
#include "net/endpoints/fetch_manifest.h"
#include "net/routes/registry.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {

namespace {

// Names are matched exactly as written here, and a name missing from this list is dropped from a
// detection result.
constexpr std::array<std::string_view, 10> kBlockClasses = {
    "ip_drop",   "offline",     "ip_reset",    "freeze16",     "sni_block",
    "throttled", "doh_blocked", "udp_blocked", "dns_poisoned", "whitelist_mode"};

bool kept_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
         c == '_';
}

std::uint32_t millis_between(util::MonoTime from, util::MonoTime to) {
  // A moment that is not later gives 0 rather than a negative span, and a span too long for 32
  // bits is held at the largest value.
  if (to <= from) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, 4294967295));
}

std::string_view trim_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> network_id_form(std::string_view raw) {
  std::string out;
  // Letters are lowered before the filter, which would otherwise drop capitals. Unkept characters
  // vanish without a substitute and do not count towards the limit: " Home WiFi!" becomes
  // "homewifi".
  for (char c : util::trim_white_space(raw)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!kept_char(c)) continue;
    out.push_back(c);
    if (out.size() == kMaxNetworkIdChars) break;
  }
  // Tested on the filtered text, so "<None>" means no network as well.
  if (out.empty() || out == "none" || out == "unknown") return std::nullopt;
  return out;
}

std::optional<commands::NetworkIdChanged> change_network_id(NetworkIdentity& network,
                                                            std::string_view raw) {
  auto id = network_id_form(raw);
  auto previous = network.exchange_id(id);
  // Both sides are optional, so going from no id to no id is no change, while losing an id is one.
  if (previous == id) return std::nullopt;
  return commands::NetworkIdChanged{std::move(previous), std::move(id)};
}

std::optional<commands::NetworkTypeChanged> change_network_type(NetworkIdentity& network,
                                                                Shared& shared,
                                                                media::MediaState& media,
                                                                std::uint8_t type) {
  // Empty before the first report, which is why a first type of 0 still passes the comparison
  // below.
  const auto previous = network.exchange_type(type);
  if (previous == type) return std::nullopt;
  // The media state counts the types from 1, leaving 0 for "not reported yet".
  const std::uint8_t before = media.exchange_network(static_cast<std::uint8_t>(type + 1));
  media::on_network_code(shared, media, before, static_cast<std::uint8_t>(type + 1));
  // The rates measured on the old network say nothing about the new one.
  media.forget_rates();
  media.notify();
  // The command has no form for "not reported yet", so the first change gives 0 as the previous
  // type.
  return commands::NetworkTypeChanged{previous.value_or(0), type};
}

ProbeView start_probe(Shared& shared, ServerProbe& server_probe) {
  const auto now = shared.clock().monotonic();
  auto probe = server_probe.state();
  ProbeView view;
  if (probe->last_pong_at) {
    view.rtt_ms = probe->rtt_ms;
    view.age_ms = millis_between(*probe->last_pong_at, now);
  }
  // A pending probe keeps its starting moment, so waiting_ms grows from call to call until the
  // probe is settled. It is left unset when this call starts the probe.
  if (probe->outstanding_since) {
    view.waiting_ms = millis_between(*probe->outstanding_since, now);
  } else {
    probe->outstanding_since = now;
    probe->ping_sent_ms = shared.now_ms();
  }
  view.connects = probe->connections;
  return view;
}

std::optional<std::vector<std::string>> detected_blocks(std::string_view detect_json) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const auto parsed = nlohmann::json::parse(detect_json, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  // Static because `list` may point to it for the rest of the function.
  static const nlohmann::json kNone = nlohmann::json::array();
  const nlohmann::json* list = &parsed;
  if (parsed.is_object()) {
    auto it = parsed.find("blocks");
    list = it == parsed.end() ? &kNone : &*it;
  }
  if (!list->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *list) {
    // A member that is not a text spoils the whole result, while an unknown text is merely
    // skipped: ["sni_block","foo","sni_block"] gives one class, ["sni_block",1] gives none.
    if (!item.is_string()) return std::nullopt;
    const auto& text = item.get_ref<const std::string&>();
    if (std::find(kBlockClasses.begin(), kBlockClasses.end(), text) == kBlockClasses.end())
      continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  return out;
}

std::expected<std::vector<std::string>, MessengerError> note_detect(Shared& shared,
                                                                    NetworkIdentity& network_now,
                                                                    std::string_view base_url,
                                                                    std::string_view detect_json) {
  auto blocks = detected_blocks(detect_json);
  if (!blocks) return std::vector<std::string>{};
  auto network = network_now.id();
  if (!network) return std::vector<std::string>{};

  const std::string url(trim_slashes(util::trim_white_space(base_url)));
  // A URL known to the registry is filed under its pushed id, any other under its own text.
  // Trailing slashes are cut first, so the same base with and without one shares a key.
  std::string key = shared.dial_state().registry().pushed_id(url).value_or(url);

  const std::int64_t now = shared.now_ms();
  auto db = shared.db();
  auto record = db->net_path(*network);
  ORLIND_TRY_MAP(MessengerError::from, record);
  // Starts from the stored record so that its other fields survive the write; a new record must be
  // given its network name.
  store::NetPath path = record->value_or(store::NetPath{});
  if (!*record) path.network = *network;
  path.detected_path = std::move(key);
  path.detected = std::move(*blocks);
  path.detected_at_ms = now;
  ORLIND_TRY_MAP(MessengerError::from, db->set_net_path(path, now));
  // Read back so that the answer is the list the store holds, not the one handed to it.
  auto back = db->net_path(*network);
  ORLIND_TRY_MAP(MessengerError::from, back);
  if (!*back) return std::vector<std::string>{};
  return (*back)->detected;
}

std::optional<std::string> fetch_release_manifest(Shared& shared) {
  std::vector<std::string> bases;
  {
    // The URLs are copied in a scope of their own, so the endpoints handle is gone before the slow
    // fetch begins. The current one goes first and is not repeated.
    auto endpoints = shared.endpoints();
    bases.push_back(endpoints->current());
    for (const auto& url : endpoints->urls())
      if (url != bases.front()) bases.push_back(url);
  }
  const auto& config = shared.config();
  std::optional<std::string> token;
  // An empty device token is passed on as no token at all.
  if (!config.device_token.empty()) token = config.device_token;
  return net::endpoints::fetch_verified_manifest(bases, token, config.server_list_key,
                                                 &shared.dial_state());
}

bool take_manifest_route(Shared& shared, RouteState& routes, std::string_view payload) {
  const auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  const auto it = parsed.find("r");
  if (it == parsed.end() || !it->is_string()) return false;
  std::string_view text = it->get_ref<const std::string&>();
  while (text.ends_with('=')) text.remove_suffix(1);
  // A 512-byte blob is 683 characters; anything longer is not one.
  if (text.size() > 700) return false;
  auto blob = util::from_base64url(text);
  if (!blob || blob->size() != 512) return false;
  // A result of 0 from the route state is what counts as applied.
  return routes.receive(shared, *blob) == 0;
}

}  // namespace orlind::messenger
