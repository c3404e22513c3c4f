#pragma once
// What the application tells the messenger about the device's network, and the server
// probe it reads back. The engine is told of changes through the commands these answer.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/command.h"
#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/values/probe_view.h"

namespace orlind::messenger {

class Shared;
namespace media {
class MediaState;
}

inline constexpr std::size_t kMaxNetworkIdChars = 64;

// The application's network name as it is kept: trimmed, lower case, only ASCII letters,
// digits and "-._:", at most 64 of them; none for an empty result, "none" or "unknown".
std::optional<std::string> network_id_form(std::string_view raw);

// Keeps the normalised id; the command for the engine when the id changed.
std::optional<commands::NetworkIdChanged> change_network_id(NetworkIdentity& network,
                                                            std::string_view raw);

// Keeps the network type (0 none, 1 wifi, 2 mobile, 3 roaming, 4 ethernet); the command
// for the engine when it changed (the first type after open always counts as a change). A
// change is put in force in `media`: its network, its rates forgotten, its waiters woken.
std::optional<commands::NetworkTypeChanged> change_network_type(NetworkIdentity& network,
                                                                Shared& shared,
                                                                media::MediaState& media,
                                                                std::uint8_t type);

// Reads the probe state and starts a pending probe unless one is pending; the caller then
// sends the engine the probe command.
ProbeView start_probe(Shared& shared, ServerProbe& probe);

// The blocking classes that a detection result names, known ones only, each once, in
// first-seen order; none for anything but a JSON array of texts or an object whose
// "blocks" member is one (an object without it names none).
std::optional<std::vector<std::string>> detected_blocks(std::string_view detect_json);

// Records the classes for the current network under the base URL's path key and answers
// the stored list; an empty list, and nothing written, without a network id or for an
// unusable result.
std::expected<std::vector<std::string>, MessengerError> note_detect(Shared& shared,
                                                                    NetworkIdentity& network,
                                                                    std::string_view base_url,
                                                                    std::string_view detect_json);

// The release manifest's verified payload, fetched from the current endpoint first and
// then from each other one, with the device token as bearer; none when no base gave a
// document signed by the server-list key.
std::optional<std::string> fetch_release_manifest(Shared& shared);

// Hands the pushed-route blob of a verified manifest payload (its member "r", base64url
// with any trailing "=" removed, exactly 512 bytes once decoded) to the route state; true
// when it was applied, so the engine must hear of it (`RouteReceived`).
bool take_manifest_route(Shared& shared, RouteState& routes, std::string_view payload);

}  // namespace orlind::messenger
