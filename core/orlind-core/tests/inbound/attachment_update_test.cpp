// A variant that became ready after its message went out, received as an attachment update.
#include "inbound/fixture.h"
#include "proto/attachment_rules.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

// Checks that only the message's author can add attachment variants, and that existing variants
// stay as they are. A test seeds the stored message with photo(), then passes the content built by
// update() to from(), which seals it as the chosen peer and delivers it. The outcome is read
// twice: from the returned events and, through qualities(), from the store. Both sides rely on
// raw_id, so photo() must run before an update can find its target.
class AttachmentUpdateTest : public Fixture {
 protected:
  void SetUp() override {
    know(carol_, true);
    open_session(carol_);
  }

  // Bob's photo in his chat with alice, with its standard variant.
  std::string photo() {
    store::StoredMessage m;
    // The store keeps the UUID as text while update() sends the same 16 bytes raw, so both forms
    // must come from raw_id.
    m.id = util::Uuid::from_bytes(span_of(raw_id))->to_string();
    m.peer = "bob";
    m.status = store::MessageStatus::delivered;
    m.sent_at = 1000;
    m.attachment = store::StoredAttachment{};
    m.attachment->kind = store::AttachmentKind::Image;
    m.attachment->mime_type = "image/jpeg";
    store::StoredVariant v;
    v.quality = store::MediaQuality::Standard;
    v.blob_id = "std";
    m.attachment->variants.push_back(v);
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m).has_value());
    return m.id;
  }

  static v1::AttachmentVariant wire_variant(std::int32_t quality, std::string blob) {
    v1::AttachmentVariant v;
    v.set_quality(quality);
    v.set_blob_id(std::move(blob));
    v.set_download_token("tok");
    v.set_size(1000);
    v.set_encrypted_size(proto::encrypted_size_for(1000));
    v.set_key(std::string(32, 'k'));
    v.set_digest(std::string(32, 'd'));
    return v;
  }

  // The chat is named from the sender's side: bob writes to "alice", while the stored row has
  // "bob" as its peer.
  v1::Content update(std::vector<v1::AttachmentVariant> variants, std::string chat = "alice") {
    v1::Content c;
    c.set_version(1);
    auto* u = c.mutable_attachment_update();
    u->set_message_id(raw_id);
    *u->mutable_conversation() = proto::conversation_for_chat(chat);
    for (auto& v : variants) *u->add_variants() = std::move(v);
    return c;
  }

  std::vector<Event> from(Peer& who, const v1::Content& c) {
    // The increment comes first, so deliveries are numbered 1, 2, 3 and a refused update still
    // uses up its number.
    auto events = deliver(seal(who, c), ++seq_);
    EXPECT_TRUE(events.has_value());
    return events ? *events : std::vector<Event>{};
  }

  std::vector<store::MediaQuality> qualities(const std::string& id) {
    std::vector<store::MediaQuality> out;
    const auto m = message(id);
    for (const auto& v : m->attachment->variants) out.push_back(v.quality);
    return out;
  }

  Peer carol_{account::DeviceCrypto::create("carol", 3), std::nullopt};
  std::string raw_id = std::string(16, 'P');
  std::uint64_t seq_ = 0;
};

using Q = store::MediaQuality;

TEST_F(AttachmentUpdateTest, TheAuthorAddsNewQualitiesInOrderAndNothingElseChanges) {
  const auto id = photo();
  auto bad_key = wire_variant(4, "orig");
  // Five bytes instead of 32; the other fields stay valid, so the key alone causes the refusal.
  bad_key.set_key("short");
  // Someone else, a variant the reader refuses, and a quality already there: nothing.
  EXPECT_EQ(events_of<events::MessageUpdated>(from(carol_, update({wire_variant(3, "x")}))), 0);
  EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, update({bad_key}))), 0);
  // Wire quality 2 is the stored Standard; the differing blob id would reveal an overwrite below.
  EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, update({wire_variant(2, "other")}))), 0);
  EXPECT_EQ(qualities(id), (std::vector<Q>{Q::Standard}));
  EXPECT_EQ(message(id)->attachment->variants[0].blob_id, "std");

  // Hd is sent before Low and stored that way after Standard: variants are appended in arrival
  // order, not sorted, and both share one event.
  auto events = from(bob_, update({wire_variant(3, "hd"), wire_variant(1, "low")}));
  EXPECT_EQ(events_of<events::MessageUpdated>(events), 1);
  EXPECT_EQ(qualities(id), (std::vector<Q>{Q::Standard, Q::Hd, Q::Low}));
  EXPECT_EQ(message(id)->attachment->variants[1].blob_id, "hd");
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
