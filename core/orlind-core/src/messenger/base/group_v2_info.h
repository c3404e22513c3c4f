// What the group screens show of one v2 group, as the group info call answers it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlind::messenger {

struct GroupTopicV2 {
  std::string topic_id;  // lowercase hex of the topic's id bytes
  std::string title;
  std::string icon_emoji;
  bool locked = false;
  bool closed = false;
  friend bool operator==(const GroupTopicV2&, const GroupTopicV2&) = default;
};

struct GroupV2Info {
  std::string chat_id;
  std::string name;
  bool channel = false;
  bool am_admin = false;
  std::vector<std::string> members;
  std::uint32_t member_count = 1;
  bool comments_on = false;
  bool sign_posts = false;
  bool views_on = false;
  bool topics_on = false;
  std::vector<GroupTopicV2> topics;
  std::uint64_t epoch = 0;
  bool pending_consent = false;
  bool fork = false;
  bool link_reader = false;
  bool invite_open = false;
  bool left = false;
  bool idle = false;
  std::string owner_user_id;
  std::vector<std::string> admin_ids;
  bool history_for_new = false;  // newcomers see the posts before they joined
  std::uint32_t slow_mode_s = 0;
};

}  // namespace orlind::messenger
