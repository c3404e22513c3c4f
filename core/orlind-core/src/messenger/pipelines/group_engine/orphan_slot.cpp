/*
 * Looks for a generation of the orphan-slot kind whose key id is not 8 bytes long or differs from
 * the current one; an empty list gives false.
 */
#include "messenger/pipelines/group_engine/orphan_slot.h"

#include <algorithm>

#include "backup_service.pb.h"

namespace orlind::messenger::group_engine {

bool orphan_slot_taken(std::span<const v1::BackupGeneration> generations,
                       std::string_view current_key_id) {
  return std::any_of(generations.begin(), generations.end(), [&](const v1::BackupGeneration& g) {
    return g.kind() == kOrphanSlotKind && (g.key_id().size() != 8 || g.key_id() != current_key_id);
  });
}

}  // namespace orlind::messenger::group_engine
