#include "messenger/features/feed_page.h"

#include <algorithm>
#include <utility>

#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "store/tables.h"

namespace orlind::messenger {

std::expected<std::vector<ChatMessage>, MessengerError> feed_page(
    Shared& shared, std::string_view chat, const FeedScope& scope,
    std::optional<std::string_view> before, std::uint32_t limit) {
  const std::string own = shared.config().user_id;
  limit = clamp_page_limit(limit);
  auto db = shared.db();
  store::SubFilter filter = store::SubFilter::main_only();
  if (scope.kind != FeedScope::Kind::main) {
    const store::Sub sub{
        scope.kind == FeedScope::Kind::thread ? store::Sub::Kind::thread : store::Sub::Kind::topic,
        scope.key};
    auto tag = db->keys().sub_tag(chat, sub);
    if (!tag) return std::vector<ChatMessage>{};
    filter = store::SubFilter::sub(*tag);
  }
  auto rows = store::messages(*db).page(chat, filter, before, limit);
  if (!rows) return std::unexpected(MessengerError::storage(rows.error().message()));
  inbound::StoreNeighbours groups(own, shared.transfer_progress());
  std::vector<ChatMessage> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    auto v = view(*db, own, std::move(row), groups);
    if (!v) return std::unexpected(MessengerError::storage(v.error().message()));
    out.push_back(std::move(*v));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace orlind::messenger
