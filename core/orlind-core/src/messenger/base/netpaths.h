#pragma once
// The per-network path memory kept in the store: which link worked, which was
// blocked and how.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/failure_kind.h"
#include "store/store.h"

namespace orlind::messenger::netpaths {

// Records that `link` worked over the way text `route` at `now_ms`, and sets
// meta "server_endpoint" to the link. Without a network only the meta value
// is written.
std::expected<void, store::StoreError> worked_via(store::Store& db,
                                                  const std::optional<std::string>& network,
                                                  std::string_view link, std::string_view route,
                                                  std::int64_t now_ms);

// Records that `link` was blocked with `kind` at `now_ms`; nothing without a
// network.
std::expected<void, store::StoreError> blocked(store::Store& db,
                                               const std::optional<std::string>& network,
                                               std::string_view link, net::FailureKind kind,
                                               std::int64_t now_ms);

}  // namespace orlind::messenger::netpaths
