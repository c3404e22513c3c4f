// Path memory written into a real store and read back as its JSON record.
#include <gtest/gtest.h>

#include "messenger/base/netpaths.h"
#include "store/net_path.h"
#include "store/store_test_support.h"

namespace orlind::messenger {
namespace {
using net::FailureKind;
using store::testing::TempDir;

TEST(NetPaths, WorkedAndBlockedRecordsAndJson) {
  TempDir dir;
  auto db = store::Store::open(dir.file("p.db"), store::testing::root_key(3));
  ASSERT_TRUE(db);
  const std::optional<std::string> net = std::string("wifi:cafe");

  ASSERT_TRUE(netpaths::blocked(*db, net, "rt:0a0b0c0d0e0f", FailureKind::tls_reset, 1000));
  ASSERT_TRUE(netpaths::worked_via(*db, net, "https://chat.example", "doh:192.0.2.1@8443", 2000));
  auto rec = db->net_path("wifi:cafe");
  ASSERT_TRUE(rec && *rec);
  EXPECT_EQ(store::net_path_to_json(**rec),
            R"({"network":"wifi:cafe","path":"https://chat.example","worked_at_ms":2000,)"
            R"("route":"doh:192.0.2.1@8443","blocked_path":"rt:0a0b0c0d0e0f","block":"tls_reset",)"
            R"("blocked_at_ms":1000,"detected_at_ms":null})");
  auto endpoint = db->meta("server_endpoint");
  ASSERT_TRUE(endpoint && *endpoint);
  EXPECT_EQ(store::testing::text_of(**endpoint), "https://chat.example");

  // A later block keeps what worked; a record read back equals what was written.
  ASSERT_TRUE(netpaths::blocked(*db, net, "https://chat.example", FailureKind::paused, 3000));
  auto again = db->net_path("wifi:cafe");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->block, "paused");
  EXPECT_EQ((*again)->path, "https://chat.example");
  EXPECT_EQ(store::net_path_from_json(store::net_path_to_json(**again)), **again);

  // Without a network only the endpoint is remembered.
  ASSERT_TRUE(netpaths::worked_via(*db, std::nullopt, "https://b.example", "name", 4000));
  ASSERT_TRUE(netpaths::blocked(*db, std::nullopt, "https://b.example", FailureKind::dns, 4000));
  auto none = db->net_path("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(store::testing::text_of(**db->meta("server_endpoint")), "https://b.example");
}

}  // namespace
}  // namespace orlind::messenger
