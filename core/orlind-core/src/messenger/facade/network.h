// The network side of an open messenger as the call interface reaches it: the network the
// device is on, a server probe, detection results, the release manifest's pushed route and
// the link statistics (network_state.h). ProbeView is a plain record of the base.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/values/probe_view.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// Each keeps the new value and tells the engine when it changed.
void set_network_id(Messenger& m, std::string_view raw);
void set_network_type(Messenger& m, std::uint8_t type);
std::expected<std::vector<std::string>, MessengerError> note_detect(Messenger& m,
                                                                    std::string_view base_url,
                                                                    std::string_view detect_json);
// The probe state now; the engine is asked to probe again.
ProbeView probe_server(Messenger& m);
// The verified manifest payload; a pushed route in it is taken and the engine told.
std::optional<std::string> fetch_release_manifest(Messenger& m);

// The link statistics gathered since the last call, as compact JSON with its keys in byte
// order, handed over and cleared in one step; empty when there is nothing. Own server URLs
// appear by their authority only: neither the scheme nor a path leaves the core.
std::string take_link_stats_json(Messenger& m);

}  // namespace orlind::messenger::facade
