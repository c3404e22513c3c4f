/*
 * Tries the possible chats from the most direct to the least, and returns before the next store
 * read once one fits. A peer with no messages and no shared group gives an empty list.
 */
#include "messenger/pipelines/devices/notice_chats.h"

#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::restore_engine {

std::expected<std::vector<std::string>, store::StoreError> notice_chats(store::Store& db,
                                                                        std::string_view own_user,
                                                                        std::string_view peer) {
  if (peer == own_user) return std::vector<std::string>{std::string(own_user)};
  // One message is enough to show that the chat is in use, hence the limit of 1.
  auto page = store::messages(db).page(peer, store::SubFilter::any(), std::nullopt, 1);
  ORLIND_TRY(page);
  if (!page->empty()) return std::vector<std::string>{std::string(peer)};
  auto shared = groups::shared_groups(db, own_user, peer);
  ORLIND_TRY(shared);
  if (shared->size() > kNoticeGroups) shared->resize(kNoticeGroups);
  return std::move(*shared);
}

}  // namespace orlind::messenger::restore_engine
