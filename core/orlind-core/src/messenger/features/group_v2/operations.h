// The v2 group operations: what a person does to a v2 group, run as jobs on the engine
// thread (the facade's groups_v2.cpp posts them through its call frame). Engine thread only;
// each answers a value or a group error, whose text the application shows after "group: ".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/group_error.h"
#include "messenger/base/group_v2_info.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}
namespace orlind::messenger::devices {
struct DeviceLayer;
}

namespace orlind::messenger::group_v2_ops {

// The group's summary; absent when the chat has no v2 group record. Reads only.
std::expected<std::optional<GroupV2Info>, GroupError> info(Engine& engine, group_engine::Gv2& gv2,
                                                           const std::string& chat_id);

// Proposes and posts a state with the new name, and makes the group round due.
std::expected<void, GroupError> rename(Engine& engine, group_engine::Gv2& gv2,
                                       const std::string& chat_id, const std::string& name);

// A v2 group link: "orlind://g2/", the group id in hex, "#" and the invite key followed by
// the owner's Ed25519 key, 64 bytes in unpadded base64url.
struct GroupLink {
  std::string group_id;            // 16 bytes
  crypto::SecretBytes invite_key;  // 32 bytes
  std::string owner_key;           // 32 bytes
};
std::string compose_link(std::string_view group_id, crypto::ByteView invite_key,
                         std::string_view owner_key);
// Nothing for every malformed text alike; white space around the link is ignored.
std::optional<GroupLink> parse_link(std::string_view text);

// The group's link; absent without states or without an invite key.
std::expected<std::optional<std::string>, GroupError> link(Engine& engine, group_engine::Gv2& gv2,
                                                           const std::string& chat_id);
// Keeps a fresh record for the linked group and asks the service to admit this account;
// the joined chat id. A group already joined answers at once.
std::expected<std::string, GroupError> join(Engine& engine, group_engine::Gv2& gv2,
                                            std::string_view link_text);

// The switches a person sets; the state's other settings (timer, retention, who edits)
// stay as they are.
struct GroupSwitches {
  bool comments_on = false;
  bool sign_posts = false;
  bool views_on = false;
  bool history_for_new = false;
  std::uint32_t slow_mode_s = 0;
};
std::expected<void, GroupError> set_switches(Engine& engine, group_engine::Gv2& gv2,
                                             const std::string& chat_id,
                                             const GroupSwitches& switches);
// Proposes and posts a state with the new disappearing timer; the other settings stay.
std::expected<void, GroupError> set_timer(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, std::uint32_t expires_in_s);
// Replaces the topic list, in the given order; a topic without a valid id (32 hex digits)
// becomes a new one.
std::expected<void, GroupError> set_topics(Engine& engine, group_engine::Gv2& gv2,
                                           const std::string& chat_id, bool on,
                                           const std::vector<GroupTopicV2>& topics);

// Queues a reaction post for a group post (an absent reaction takes one back), tagged
// under the post's epoch.
std::expected<void, GroupError> react(Engine& engine, group_engine::Gv2& gv2,
                                      const std::string& post_id,
                                      const std::optional<std::string>& reaction);

// The membership jobs: each queues its state, control and roster jobs in one record save,
// refreshes the mirror row and makes the group round due.
std::expected<void, GroupError> add_members(Engine& engine, group_engine::Gv2& gv2,
                                            const std::string& chat_id,
                                            const std::vector<std::string>& users);
// Revokes the users with a new epoch and takes them off both rosters.
std::expected<void, GroupError> remove_members(Engine& engine, group_engine::Gv2& gv2,
                                               const std::string& chat_id,
                                               const std::vector<std::string>& users);

// The Ed25519 keys of every device of a user, fetched from the service now.
using DeviceKeys =
    std::function<std::expected<std::vector<std::string>, GroupError>(Engine&, const std::string&)>;
// Fetches them through the engine's device layer, on the engine thread; a layer that is gone
// knows no devices.
DeviceKeys device_keys_from(std::weak_ptr<devices::DeviceLayer> layer);

// Gives or takes a user's admin right. Only the owner changes admins, except that an
// active admin may give up its own right; the owner stays an admin.
std::expected<void, GroupError> set_admin(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, const std::string& user,
                                          bool admin, const DeviceKeys& device_keys);

}  // namespace orlind::messenger::group_v2_ops
