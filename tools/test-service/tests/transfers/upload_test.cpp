// The upload step against the service's attachment storage: a prepared variant goes up in
// chunks sealed on the fly, resumes at the service's offset, is finalized against its digest
// and recorded in the message, which is queued for the peers; a downloaded copy of it opens
// to the sent bytes.
#include <gtest/gtest.h>

#include "content.pb.h"
#include "crypto/random.h"
#include "messenger/features/transfers/worker.h"
#include "messenger/records/media/files.h"
#include "messenger/records/media/queue.h"
#include "proto/codec.h"
#include "store/tables.h"
#include "transfer_fixture.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
namespace oc = messenger::transfers::outcome;
using messenger::transfers::Outcome;
using messenger::transfers::Worker;
using store::MediaQuality;

class Upload : public TransferFixture {
 protected:
  Upload() : TransferFixture("orlind-upload") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto me = service().add_device("+15550003001");
    ASSERT_TRUE(me);
    ASSERT_NO_FATAL_FAILURE(open_shared(device_config(*me)));
  }

  // An outgoing image message whose Standard variant was prepared from `plain`.
  store::StoredMessage outgoing(const std::string& id, const crypto::Bytes& plain,
                                bool posted = false) {
    write_file(dir_.file("picked.jpg"), plain);
    store::StoredMessage m;
    m.id = id;
    m.peer = "peer-user";
    m.outgoing = true;
    m.sent_at = 1;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    a.posted = posted;
    auto v = messenger::media::prepare_variant(media_->media_root() / id, a, MediaQuality::Standard,
                                               dir_.file("picked.jpg"), "image/jpeg");
    EXPECT_TRUE(v) << v.error().text();
    a.variants.push_back(*v);
    m.attachment = a;
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    EXPECT_TRUE(messenger::media::queue_uploads(*db, m, {{MediaQuality::Standard, 1, false}}));
    return m;
  }
  std::optional<store::TransferRow> row(const std::string& id) {
    auto rows = store::transfers(*shared_->db()).of(id).value();
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  int run(Worker& w, const std::string& id) {
    for (int steps = 0; steps < 40; ++steps) {
      auto r = row(id);
      if (!r || r->failed) return steps;
      Outcome o = w.upload_step(*r);
      EXPECT_FALSE(std::holds_alternative<store::StoreError>(o));
      EXPECT_FALSE(std::holds_alternative<oc::SignedOut>(o));
    }
    ADD_FAILURE() << "the upload did not end";
    return -1;
  }
  std::vector<store::OutboxEntry> outbox() {
    std::vector<store::OutboxEntry> out;
    std::int64_t cursor = 0;
    auto db = shared_->db();
    for (;;) {
      auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      if (!e || !*e) return out;
      cursor = (*e)->n;
      out.push_back(std::move(**e));
    }
  }
};

TEST_F(Upload, AVariantGoesUpResumesAtTheServiceOffsetAndIsSentWithItsMessage) {
  const crypto::Bytes plain = crypto::random_bytes(600000);
  const std::string id = "00000000-0000-4000-8000-000000000001";
  auto m = outgoing(id, plain);
  ASSERT_TRUE(service().set_max_chunk(200000));
  Worker w(*shared_, *media_, true);
  int wakes = 0;
  w.set_engine_wake([&] { ++wakes; });

  // Create, then one chunk; the ceiling the service announced holds from then on.
  ASSERT_TRUE(std::holds_alternative<oc::Progress>(w.upload_step(*row(id))));
  EXPECT_EQ(w.max_chunk(), 200000u);
  ASSERT_TRUE(std::holds_alternative<oc::Progress>(w.upload_step(*row(id))));
  EXPECT_EQ(row(id)->job.offset, 200000u);

  // A saved offset behind the service's (an answer lost after the chunk went in): the
  // offset check brings the job forward before the next chunk.
  auto behind = *row(id);
  behind.job.offset = 0;
  ASSERT_TRUE(store::transfers(*shared_->db()).update(behind));
  w.need_recheck(behind.n);
  ASSERT_TRUE(std::holds_alternative<oc::Progress>(w.upload_step(*row(id))));
  EXPECT_EQ(row(id)->job.offset, 400000u);
  // Busy: the service's retry time.
  ASSERT_TRUE(service().add_blob_fault({"PATCH", 503, 0, 0, 1}));
  auto busy = w.upload_step(*row(id));
  ASSERT_TRUE(std::holds_alternative<oc::Wait>(busy));
  EXPECT_EQ(std::get<oc::Wait>(busy).delay, std::chrono::seconds(5));

  run(w, id);
  EXPECT_FALSE(row(id));
  EXPECT_EQ(wakes, 1);
  auto sent = store::messages(*shared_->db()).find(id).value();
  ASSERT_TRUE(sent && sent->attachment);
  const auto& v = sent->attachment->variants.at(0);
  EXPECT_TRUE(sent->attachment->posted);
  EXPECT_FALSE(v.blob_id.empty());
  EXPECT_FALSE(v.download_token.empty());
  EXPECT_GT(v.uploaded_at_ms, 0);
  std::string stored_sha;
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    ASSERT_NE(h.blob(v.blob_id), nullptr);
    EXPECT_TRUE(h.blob(v.blob_id)->finalized);
    stored_sha = h.blob(v.blob_id)->sha256;
  }));
  EXPECT_EQ(stored_sha, std::string(v.digest.begin(), v.digest.end()));
  auto queued = outbox();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].message_id, id);
  auto content = proto::decode<v1::Content>(queued[0].item.content);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->chat_message().attachment().variants_size(), 1);
  EXPECT_EQ(content->chat_message().attachment().variants(0).blob_id(), v.blob_id);
  // The chunks that went through measured the link; the message tells its class.
  EXPECT_GT(media_->upload_class(), 0);
  EXPECT_EQ(content->chat_message().sender_profile().link_speed(), media_->own_class());
  EXPECT_GT(content->chat_message().sender_profile().link_speed(), 0);

  // What a peer would fetch with that description opens to the sent bytes.
  store::StoredMessage copy;
  copy.id = "00000000-0000-4000-8000-0000000000c1";
  copy.peer = "peer-user";
  copy.attachment = sent->attachment;
  copy.attachment->posted = false;
  ASSERT_TRUE(store::messages(*shared_->db()).insert(copy));
  ASSERT_TRUE(messenger::media::queue_download(*shared_, copy, MediaQuality::Standard).value());
  Worker down(*shared_, *media_, false);
  for (int i = 0; i < 10 && row(copy.id); ++i) (void)down.download_step(*row(copy.id));
  EXPECT_EQ(read_file(media_->media_root() / copy.id / "standard.jpg"), plain);
}

TEST_F(Upload, AFinalizeAnswerWithoutTheDigestConfirmsNothing) {
  const std::string id = "00000000-0000-4000-8000-000000000004";
  outgoing(id, crypto::random_bytes(1000));
  ASSERT_TRUE(service().blank_finalize_digest(3));
  Worker w(*shared_, *media_, true);
  run(w, id);
  // Each such answer started the upload again; the third failed the row and the message.
  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->failed);
  auto m = store::messages(*shared_->db()).find(id).value();
  ASSERT_TRUE(m && m->attachment);
  EXPECT_TRUE(m->attachment->variants.at(0).blob_id.empty());
  EXPECT_EQ(m->status, store::MessageStatus::failed);
  EXPECT_TRUE(outbox().empty());
}

// A service that takes each chunk and keeps naming the offset it had gets a bounded number
// of them; then the row and the unsent message fail.
TEST_F(Upload, AnUploadTheServiceNeverLetsEndFailsAfterBoundedRequests) {
  const std::string id = "00000000-0000-4000-8000-000000000005";
  outgoing(id, crypto::random_bytes(1000));
  ASSERT_TRUE(service().add_blob_fault({.method = "PATCH", .times = 1000, .stall = true}));
  Worker w(*shared_, *media_, true);
  const int steps = run(w, id);
  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->failed);
  EXPECT_LT(r->job.offset, r->job.size);
  // The creation, each chunk the bound lets go (a tiny one counts as the smallest), and the
  // step that fails the row.
  constexpr std::uint64_t smallest = messenger::transfers::kStalledChunk;
  EXPECT_EQ(static_cast<std::uint64_t>(steps),
            2 + (messenger::transfers::max_sent_bytes(r->job.size) + smallest - 1) / smallest);
  EXPECT_EQ(store::messages(*shared_->db()).find(id).value()->status, store::MessageStatus::failed);
  EXPECT_TRUE(outbox().empty());
}

// A service that answers every chunk with offset 0 has a few times the file sent in all,
// however its chunks are cut and however often the app starts again; a person's retry
// gives the upload its allowance once more.
TEST_F(Upload, AServiceThatKeepsAnsweringOffsetZeroGetsAFewTimesTheFileAcrossRuns) {
  const std::string id = "00000000-0000-4000-8000-000000000006";
  auto m = outgoing(id, crypto::random_bytes(2'000'000));
  ASSERT_TRUE(service().add_blob_fault({.method = "PATCH", .times = 100000, .stall = true}));
  const std::uint64_t size = row(id)->job.size;
  const std::uint64_t bound = messenger::transfers::max_sent_bytes(size);
  int steps = 0;
  // Each run a new worker, as after the app started again.
  for (int run = 0; run < 40 && !row(id)->failed; ++run) {
    Worker w(*shared_, *media_, true);
    for (int i = 0; i < 10 && !row(id)->failed; ++i, ++steps) (void)w.upload_step(*row(id));
  }
  ASSERT_TRUE(row(id)->failed);
  const std::uint64_t sent = service().patched_bytes().value();
  EXPECT_GE(sent, size);
  EXPECT_LE(sent, bound + messenger::transfers::kMaxChunk) << "after " << steps << " steps";
  EXPECT_LT(bound, 5 * size);
  EXPECT_EQ(store::messages(*shared_->db()).find(id).value()->status, store::MessageStatus::failed);

  {
    auto db = shared_->db();
    ASSERT_TRUE(messenger::media::requeue_uploads(*db, m));
  }
  EXPECT_FALSE(row(id)->failed);
  Worker again(*shared_, *media_, true);
  EXPECT_TRUE(std::holds_alternative<oc::Progress>(again.upload_step(*row(id))));
  EXPECT_GT(service().patched_bytes().value(), sent);
}

TEST_F(Upload, AChangedSourceFailsTheRowAndTheUnsentMessage) {
  const std::string id = "00000000-0000-4000-8000-000000000002";
  auto m = outgoing(id, crypto::random_bytes(1000));
  Worker w(*shared_, *media_, true);
  ASSERT_TRUE(std::holds_alternative<oc::Progress>(w.upload_step(*row(id))));  // created
  fs::resize_file(*m.attachment->variants[0].source_path, 999);
  EXPECT_TRUE(std::holds_alternative<oc::Finished>(w.upload_step(*row(id))));
  EXPECT_TRUE(row(id)->failed);
  EXPECT_EQ(store::messages(*shared_->db()).find(id).value()->status, store::MessageStatus::failed);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(Upload, AVariantAddedAfterPostingTravelsAsAnAttachmentUpdate) {
  const std::string id = "00000000-0000-4000-8000-000000000003";
  outgoing(id, crypto::random_bytes(100), true);
  Worker w(*shared_, *media_, true);
  run(w, id);
  auto queued = outbox();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_FALSE(queued[0].message_id);
  auto content = proto::decode<v1::Content>(queued[0].item.content);
  ASSERT_TRUE(content && content->has_attachment_update());
  const auto& update = content->attachment_update();
  EXPECT_EQ(update.message_id().size(), 16u);
  EXPECT_EQ(update.conversation().user_id(), "peer-user");
  ASSERT_EQ(update.variants_size(), 1);
  EXPECT_EQ(update.variants(0).quality(), 2);  // Standard
  EXPECT_EQ(update.variants(0).segment_size(), 65536u);
}

}  // namespace
}  // namespace orlind::testsvc
