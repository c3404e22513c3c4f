// Media that arrive with a message are queued for download as the host's media state says:
// the network it was told of and the policy in force.
#include "inbound/fixture.h"
#include "messenger/base/media_state.h"
#include "proto/attachment_rules.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

using media::AutoDownload;
using media::Network;

class DownloadsTest : public Fixture {
 protected:
  // Bob's message to alice with one standard variant of `kind` (the wire's number).
  v1::Content with_media(const std::string& id16, std::int32_t kind) {
    v1::Content c;
    c.set_version(1);
    auto* m = c.mutable_chat_message();
    m->set_message_id(id16);
    *m->mutable_conversation() = proto::conversation_for_chat("alice");
    m->set_sent_at_ms(clock_.wall_ms());
    auto* a = m->mutable_attachment();
    a->set_kind(kind);
    a->set_mime_type(kind == 1 ? "image/jpeg" : "video/mp4");
    auto* v = a->add_variants();
    v->set_quality(static_cast<int>(proto::Quality::Standard));
    v->set_blob_id("blob" + id16);  // letters and digits only
    v->set_download_token("dt");
    v->set_key(std::string(32, 'k'));
    v->set_digest(std::string(32, 'd'));
    v->set_size(1000);
    v->set_encrypted_size(proto::encrypted_size_for(1000));
    return c;
  }
  std::uint64_t seq_ = 0;
};

TEST_F(DownloadsTest, TheHostsNetworkAndPolicyDecideWhatIsFetched) {
  constexpr std::int32_t kImage = 1, kVideo = 2;
  media::MediaPolicy nothing_on_mobile;
  nothing_on_mobile.on_mobile = AutoDownload::Nothing;
  const media::MediaPolicy standard;  // everything on Wi-Fi, photos on mobile data
  struct Case {
    const char* what;
    Network network;
    media::MediaPolicy policy;
    std::int32_t kind;
    bool fetched;
  } cases[] = {
      {"photo on Wi-Fi", Network::wifi, standard, kImage, true},
      {"video on Wi-Fi", Network::wifi, standard, kVideo, true},
      {"photo on mobile data", Network::mobile, standard, kImage, true},
      {"video on mobile data", Network::mobile, standard, kVideo, false},
      {"photo on mobile data, nothing allowed there", Network::mobile, nothing_on_mobile, kImage,
       false},
      {"photo while roaming", Network::roaming, standard, kImage, false},
  };
  char n = 'a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    media_->exchange_network(static_cast<std::uint8_t>(c.network));
    media_->set_policy(c.policy);
    const std::string id16(16, n++);
    const std::uint64_t wakes = media_->wake_count();
    auto events = deliver(seal(bob_, with_media(id16, c.kind)), ++seq_);
    ASSERT_TRUE(events.has_value());
    const auto id = util::Uuid::from_bytes(span_of(id16))->to_string();
    ASSERT_TRUE(message(id));
    auto rows = store::transfers(*shared_->db()).of(id);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), c.fetched ? 1u : 0u);
    // The transfer workers hear of a queued row at once, and of nothing else.
    EXPECT_EQ(media_->wake_count(), wakes + (c.fetched ? 1 : 0));
  }
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
