// The v2 group calls of `Messenger`: each runs one operation of the group feature as a job on
// the engine thread (group_v2_frame.h); those that change the group then wake the engine, so
// that it sends what they queued.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messenger/engine/engine.h"
#include "messenger/facade/group_v2_frame.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/group_v2/counters.h"
#include "messenger/features/group_v2/operations.h"
#include "messenger/pipelines/group_engine/consent.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/records/groups/group_log.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

using group_engine::Gv2;

// Runs the body on the engine thread and waits for its answer, without a wake afterwards. It is
// also the first half of `change`.
template <class T, class F>
std::expected<T, MessengerError> read(Messenger& m, F body) {
  return m.gv2_call<T>(with_groups<T>(std::move(body)));
}

// Wakes the engine only when the operation succeeded; a failed one returns its error and leaves
// the engine as it is.
template <class T, class F>
std::expected<T, MessengerError> change(Messenger& m, F body) {
  auto done = read<T>(m, std::move(body));
  if (done) m.wake();
  return done;
}

}  // namespace

// Reads the store on the calling thread, while the other calls here go through the engine. It
// takes the store for itself, so the callers ask it before they open their own store scope.
std::expected<bool, MessengerError> Messenger::is_group_v2(const std::string& chat_id) {
  auto db = shared()->db();
  auto v2 = group_log::is_v2(*db, chat_id);
  ORLIND_TRY_MAP(MessengerError::from, v2);
  return *v2;
}

// An error means that the call failed; a success holding none is the operation's own answer.
std::expected<std::optional<GroupV2Info>, MessengerError> Messenger::group_v2_info(
    const std::string& chat_id) {
  // The arguments are captured by value here and in the calls below. The caller stops waiting
  // after the time limit while the job may still be queued, and a reference to its argument would
  // then dangle.
  return read<std::optional<GroupV2Info>>(*this, [chat_id](Engine& engine, Gv2& gv2) {
    return group_v2_ops::info(engine, gv2, chat_id);
  });
}

std::expected<std::string, MessengerError> Messenger::create_group_v2_with(
    const std::string& name, bool channel, const std::vector<std::string>& members,
    bool invite_open, const std::optional<std::string>& avatar) {
  // The `upgrade` field is not named and keeps its default; upgrade_group_v2 builds its own
  // request to set it.
  const group_engine::CreateRequest request{.name = name,
                                            .channel = channel,
                                            .members = members,
                                            .invite_open = invite_open,
                                            .avatar = avatar};
  return change<std::string>(*this, [request](Engine& engine, Gv2& gv2) {
    return group_engine::gv2_create(engine, gv2, request);
  });
}

// The name is passed on as given. A refusal by the operation comes back as a group error with the
// operation's message.
std::expected<void, MessengerError> Messenger::group_v2_rename(const std::string& chat_id,
                                                               const std::string& name) {
  return change<void>(*this, [chat_id, name](Engine& engine, Gv2& gv2) {
    return group_v2_ops::rename(engine, gv2, chat_id, name);
  });
}

// Both answers change something, so a successful "no" wakes the engine just as a "yes" does.
std::expected<void, MessengerError> Messenger::group_v2_consent(const std::string& chat_id,
                                                                bool stay) {
  return change<void>(*this, [chat_id, stay](Engine& engine, Gv2& gv2) {
    return group_engine::answer_consent(engine, gv2, chat_id, stay);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_set_mode(const std::string& chat_id,
                                                                 bool channel) {
  return change<void>(*this, [chat_id, channel](Engine& engine, Gv2& gv2) {
    return group_engine::set_mode(engine, gv2, chat_id, channel);
  });
}

// Only reads, so no wake follows. A success holding none is different from a failed call.
std::expected<std::optional<std::string>, MessengerError> Messenger::group_v2_link(
    const std::string& chat_id) {
  return read<std::optional<std::string>>(*this, [chat_id](Engine& engine, Gv2& gv2) {
    return group_v2_ops::link(engine, gv2, chat_id);
  });
}

// The string in the answer is the one the join operation returns; the engine is woken once it is
// there.
std::expected<std::string, MessengerError> Messenger::group_v2_join(const std::string& link) {
  return change<std::string>(
      *this, [link](Engine& engine, Gv2& gv2) { return group_v2_ops::join(engine, gv2, link); });
}

std::expected<void, MessengerError> Messenger::group_v2_set_switches(const std::string& chat_id,
                                                                     bool comments_on,
                                                                     bool sign_posts, bool views_on,
                                                                     bool history_for_new,
                                                                     std::uint32_t slow_mode_s) {
  // All values go over together and the operation is not told which of them was meant to change,
  // so a caller passes the current value for the rest. The list is positional: four flags in a row
  // would be mixed up without a compile error if their order here and in the struct came apart.
  const group_v2_ops::GroupSwitches switches{comments_on, sign_posts, views_on, history_for_new,
                                             slow_mode_s};
  return change<void>(*this, [chat_id, switches](Engine& engine, Gv2& gv2) {
    return group_v2_ops::set_switches(engine, gv2, chat_id, switches);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_set_timer(const std::string& chat_id,
                                                                  std::uint32_t expires_in_s) {
  return change<void>(*this, [chat_id, expires_in_s](Engine& engine, Gv2& gv2) {
    return group_v2_ops::set_timer(engine, gv2, chat_id, expires_in_s);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_set_topics(
    const std::string& chat_id, bool on, const std::vector<GroupTopicV2>& topics) {
  // The switch and the topic list are one operation, so they are accepted or refused together as
  // far as the caller can see.
  return change<void>(*this, [chat_id, on, topics](Engine& engine, Gv2& gv2) {
    return group_v2_ops::set_topics(engine, gv2, chat_id, on, topics);
  });
}

// Unlike most calls here it gets no chat id; the post id is all the operation has to find its chat
// by.
std::expected<void, MessengerError> Messenger::group_v2_react(
    const std::string& post_id, const std::optional<std::string>& reaction) {
  return change<void>(*this, [post_id, reaction](Engine& engine, Gv2& gv2) {
    return group_v2_ops::react(engine, gv2, post_id, reaction);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_add_members(
    const std::string& chat_id, const std::vector<std::string>& user_ids) {
  // The whole list is one job with one answer, so an error does not say which id it was about
  // unless the message does.
  return change<void>(*this, [chat_id, user_ids](Engine& engine, Gv2& gv2) {
    return group_v2_ops::add_members(engine, gv2, chat_id, user_ids);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_remove_members(
    const std::string& chat_id, const std::vector<std::string>& user_ids) {
  return change<void>(*this, [chat_id, user_ids](Engine& engine, Gv2& gv2) {
    return group_v2_ops::remove_members(engine, gv2, chat_id, user_ids);
  });
}

std::expected<void, MessengerError> Messenger::group_v2_set_admin(const std::string& chat_id,
                                                                  const std::string& user_id,
                                                                  bool admin) {
  // The key source is built in the capture, on the calling thread and before the job is posted, so
  // the job does not reach back into the messenger for its device layer.
  return change<void>(
      *this, [chat_id, user_id, admin, keys = group_v2_ops::device_keys_from(device_layer())](
                 Engine& engine, Gv2& gv2) {
        return group_v2_ops::set_admin(engine, gv2, chat_id, user_id, admin, keys);
      });
}

std::expected<std::vector<GroupPostCounters>, MessengerError> Messenger::group_v2_counters(
    const std::string& chat_id, const std::vector<std::string>& post_ids) {
  // The answer comes from one job for all the posts asked about, rather than one wait on the
  // engine per post.
  return read<std::vector<GroupPostCounters>>(*this, [chat_id, post_ids](Engine& engine, Gv2& gv2) {
    return group_v2_ops::counters(engine, gv2, chat_id, post_ids);
  });
}

std::expected<bool, MessengerError> Messenger::group_v2_mark_seen(const std::string& chat_id,
                                                                  const std::string& post_id) {
  // Goes through `read` rather than `change`, because success alone is no reason for a wake here;
  // the answer itself decides.
  auto marked = read<bool>(*this, [chat_id, post_id](Engine& engine, Gv2& gv2) {
    return group_v2_ops::mark_seen(engine, gv2, chat_id, post_id);
  });
  // The first test is for a call that worked, the second for its answer: a successful false
  // returns without a wake.
  if (marked && *marked) wake();
  return marked;
}

}  // namespace orlind::messenger
