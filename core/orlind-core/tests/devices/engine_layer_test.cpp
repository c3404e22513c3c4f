// The device layer inside an engine: the loop step answers device-list requests over the
// engine's own session and keeps the checks it could not finish, and those queued while it
// waited for the service.
#include <gtest/gtest.h>

#include "devices/support.h"
#include "messenger/engine_fakes.h"
#include "messenger/pipelines/devices/engine_layer.h"

namespace orlind::messenger::devices {
namespace {

using messenger::test::EngineTest;
using messenger::test::FakeLink;

class DeviceLayerTest : public EngineTest {};

TEST_F(DeviceLayerTest, TheStepAnswersRequestsAndKeepsRetriedChecks) {
  testing::Peer b1 = testing::Peer::make("@bob", 1);
  auto layer = std::make_shared<DeviceLayer>();
  EngineParts parts;
  install(parts, layer);
  ASSERT_EQ(parts.steps.size(), 2u);  // the device step, then the own-device upkeep
  auto step = parts.steps.front();
  Engine engine = make_engine();

  // The service: keys queries and claims for @bob, a pause for @carol. While @carol's query
  // waits, the service reports that the account's own device list changed.
  int queries = 0;
  auto link = std::make_unique<FakeLink>(clock, [&](const v1::ClientFrame& f, FakeLink& l) {
    auto answer = messenger::test::answer_to(f);
    if (f.has_keys_query()) {
      ++queries;
      if (f.keys_query().user_id() == "@carol") {
        v1::InboxEvent changed;
        changed.mutable_device_list_changed()->set_user_id(kUser);
        l.push(messenger::test::event_frame(1, changed));
        answer.mutable_error()->set_code(v1::Error::RateLimited);
      } else {
        answer.mutable_keys_queried()->set_user_id("@bob");
        *answer.mutable_keys_queried()->add_devices() = b1.keys();
      }
    } else if (f.has_keys_claim()) {
      *answer.mutable_keys_claimed()->add_devices() = b1.bundle();
    } else {
      return;
    }
    l.push(std::move(answer));
  });
  engine.set_link(std::move(link));

  using Result = std::expected<std::vector<SenderDevice>, MessengerError>;
  auto [tx, rx] = util::reply_channel<Result>();
  ASSERT_TRUE(engine.on_command(commands::SenderDevicesRequest{"@bob", std::move(tx)}));
  engine.queue_device_check("@carol");
  ASSERT_TRUE(step(engine));

  auto answer = rx.try_get();
  ASSERT_TRUE(answer && *answer);
  ASSERT_EQ((*answer)->size(), 1u);
  EXPECT_EQ((**answer)[0].device_id, 1u);
  EXPECT_FALSE(engine.device_requests_waiting());
  // @carol is retried on a later pass, and the own list's check queued meanwhile is kept.
  EXPECT_EQ(engine.device_checks(), (std::set<std::string>{"@carol", kUser}));
  EXPECT_EQ(engine.last_seq(), 1u);
  EXPECT_EQ(queries, 2);

  // The same cache serves every user of the layer: @bob's session is there.
  auto bob = layer->sync(engine).user("@bob");
  ASSERT_TRUE(bob);
  ASSERT_EQ((*bob)->devices.size(), 1u);
  EXPECT_EQ((*bob)->devices[0].sessions.size(), 1u);

  // A keys query refused on one connection is asked again on the next.
  layer->state.keys_query_available = false;
  engine.shared().connections.fetch_add(1);
  (void)layer->sync(engine);
  EXPECT_TRUE(layer->state.keys_query_available);
}

}  // namespace
}  // namespace orlind::messenger::devices
