#include "messenger/base/netpaths.h"

#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::netpaths {
namespace {
// The network's record, read back or new. A record that no longer reads is
// started afresh, so one damaged value does not stop the memory for good.
std::expected<store::NetPath, store::StoreError> load(store::Store& db,
                                                      const std::string& network) {
  auto rec = db.net_path(network);
  if (!rec && rec.error().kind != store::StoreErrorKind::corrupt_value) {
    return std::unexpected(rec.error());
  }
  if (rec && *rec) return std::move(**rec);
  store::NetPath fresh;
  fresh.network = network;
  return fresh;
}
}  // namespace

std::expected<void, store::StoreError> worked_via(store::Store& db,
                                                  const std::optional<std::string>& network,
                                                  std::string_view link, std::string_view route,
                                                  std::int64_t now_ms) {
  // Path memory is per network: with none known only the endpoint is kept.
  if (network) {
    auto rec = load(db, *network);
    ORLIND_TRY(rec);
    rec->path = std::string(link);
    rec->route = std::string(route);
    rec->worked_at_ms = now_ms;
    if (auto ok = db.set_net_path(*rec, now_ms); !ok) return ok;
  }
  return db.set_meta("server_endpoint", util::as_bytes(link));
}

std::expected<void, store::StoreError> blocked(store::Store& db,
                                               const std::optional<std::string>& network,
                                               std::string_view link, net::FailureKind kind,
                                               std::int64_t now_ms) {
  if (!network) return {};
  auto rec = load(db, *network);
  ORLIND_TRY(rec);
  rec->blocked_path = std::string(link);
  rec->block = std::string(net::failure_kind_name(kind));
  rec->blocked_at_ms = now_ms;
  return db.set_net_path(*rec, now_ms);
}

}  // namespace orlind::messenger::netpaths
