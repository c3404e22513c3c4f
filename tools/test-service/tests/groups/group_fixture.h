#pragma once
// Accounts on the test service whose real messengers make and use v2 groups: each opens in
// its own folder of one temporary directory, queues posts straight into its outbox and asks
// for a group round, and a group it makes counts once the service holds every member.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content.pb.h"
#include "fixture.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/message_view/view.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc::group_e2e {

inline constexpr std::chrono::seconds kLimit{30};

// The texts one messenger received in one chat, and the message id each came with.
struct Texts {
  std::mutex mutex;
  std::condition_variable cv;
  std::string chat;
  std::vector<std::string> seen;
  std::map<std::string, std::string> ids;  // text -> message id

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (auto* m = std::get_if<messenger::events::MessageAdded>(&e))
      if (m->message.chat_id == chat && m->message.message) {
        seen.push_back(m->message.message->text);
        ids[m->message.message->text] = m->message.message_id;
      }
    cv.notify_all();
  }
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit,
                       [&] { return std::find(seen.begin(), seen.end(), text) != seen.end(); });
  }
};

// A text post whose 16 message id bytes are all `id`, in `topic` when one is given.
inline v1::Content text_post(const std::string& text, char id, const std::string& topic = {}) {
  v1::Content body;
  body.mutable_chat_message()->set_message_id(std::string(16, id));
  body.mutable_chat_message()->mutable_text()->set_text(text);
  if (!topic.empty()) body.mutable_chat_message()->set_topic_id(topic);
  return body;
}

// The message id the store keeps for a post whose 16 id bytes are all `id`.
inline std::string uuid_text(char id) {
  std::string hex;
  for (int i = 0; i < 16; ++i)
    hex += "0123456789abcdef"[(id >> 4) & 0xF], hex += "0123456789abcdef"[id & 0xF];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// A group as its maker knows it: the chat and the group id the service keys it by.
struct MadeGroup {
  std::string chat;
  std::string gid;
};

class GroupE2e : public ServiceFixture {
 protected:
  // The messenger of `c`, announcing every event to `heard.add`; null (and a failure) when
  // it does not open.
  template <class Heard>
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c, Heard& heard) {
    auto m = messenger::Messenger::open(
        testing::config_for(service(), c, dir_.path() / c.user_id()), testing::quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    if (!m) return nullptr;
    (*m)->listen([&heard](const messenger::Event& e) { heard.add(e); });
    return std::move(*m);
  }

  // Runs `f` on the engine and asks for a group round and an outbox drain afterwards.
  template <class T, class F>
  std::optional<T> run(messenger::Messenger& m, F f) {
    return on_engine<T>(m, [f](messenger::Engine& e) {
      T out = f(e);
      e.gv2()->round_due = true;
      e.mark_outbox_due();
      return out;
    });
  }

  // Queues `body` to `chat` as an outbox row (under `row_id` when given) and asks for a round.
  bool queue(messenger::Messenger& m, const std::string& chat, const v1::Content& body,
             std::optional<std::string> row_id = std::nullopt) {
    return run<bool>(m,
                     [chat, body, row_id](messenger::Engine& e) {
                       auto db = e.shared().db();
                       return store::outbox(*db)
                           .insert(row_id,
                                   messenger::outbound::outbox_item(chat, body, false, false),
                                   false)
                           .has_value();
                     })
        .value_or(false);
  }

  // Whether every device in `devices` published its keys in time.
  bool all_keys_published(std::initializer_list<const v1::DeviceCredentials*> devices) {
    return std::ranges::all_of(
        devices, [&](const auto* d) { return testing::keys_published(service(), *d, kLimit); });
  }

  // Whether the account's group key reached the service, which a joiner's proof and a key
  // wrap for it need.
  bool group_key_published(const v1::DeviceCredentials& c) {
    return service().wait_until(
        [&](const Hub& h) {
          const Account* a = h.account(c.user_id());
          return a != nullptr && a->account_group_key.has_value();
        },
        kLimit);
  }

  // The group `owner` makes of itself and `members`, once the service lists all of them.
  std::optional<MadeGroup> make_group(messenger::Messenger& owner, const std::string& name,
                                      bool channel, const std::vector<std::string>& members) {
    auto made = owner.create_group_v2_with(name, channel, members, false, std::nullopt);
    if (!made) {
      ADD_FAILURE() << made.error().text();
      return std::nullopt;
    }
    auto gid = proto::parse_group_chat_id(*made);
    if (!gid) {
      ADD_FAILURE() << "not a group chat: " << *made;
      return std::nullopt;
    }
    const std::size_t all = members.size() + 1;
    if (!service().wait_until(
            [&](const Hub& h) { return h.group(*gid) && h.group(*gid)->members.size() == all; },
            kLimit)) {
      ADD_FAILURE() << "the service never listed all " << all << " members";
      return std::nullopt;
    }
    return MadeGroup{*made, *gid};
  }

  test_support::TempDir dir_;
};

}  // namespace orlind::testsvc::group_e2e
