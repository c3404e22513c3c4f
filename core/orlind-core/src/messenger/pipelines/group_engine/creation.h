// Making a v2 group on this device: fresh secrets, the signed genesis, the group and key
// records, the queued requests and first posts, and the admission of the invited users. An
// upgrade of a first-generation group registers with the service before anything is kept.
// Engine thread only. Errors come back as group errors, whose texts the application shows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/group_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

struct CreateRequest {
  std::string name;
  bool channel = false;
  std::vector<std::string> members;  // besides the creator
  bool invite_open = false;
  bool upgrade = false;  // a first-generation group carried over
  std::optional<std::string> avatar;
};

// The new group's chat id.
std::expected<std::string, GroupError> gv2_create(Engine& engine, Gv2& gv2, CreateRequest request);

// The members without the own user, in their order, duplicates kept.
std::vector<std::string> other_members(const std::vector<std::string>& members,
                                       const std::string& own_user_id);

}  // namespace orlind::messenger::group_engine
