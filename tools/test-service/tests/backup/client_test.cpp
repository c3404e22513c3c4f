// The backup client against the loopback service: its requests and the service's records,
// the relay hand-off between two devices, and every hostile or failed answer (bad statuses,
// error bodies that do not decode, bodies over their limits, cut short or of the wrong wire
// type, a closed port) turned into one typed failure and then into the messenger error.
#include "messenger/features/backup/client.h"

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "errors.pb.h"
#include "fixture.h"

namespace orlind::testsvc {
namespace {

namespace bc = messenger::backup_client;
using bc::Failure;
using Kind = bc::Failure::Kind;

crypto::Bytes bytes_of(std::string_view s) {
  return crypto::Bytes(s.begin(), s.end());
}
std::string text_of(const crypto::SecretBytes& b) {
  return std::string(b.as_text());
}

HttpAnswer answer(unsigned status, std::string body) {
  return HttpAnswer{status, "application/x-protobuf", std::move(body)};
}
std::string error_body(v1::Error::Code code, std::uint32_t retry, std::string message) {
  v1::Error e;
  e.set_code(code);
  e.set_retry_after_s(retry);
  e.set_message(std::move(message));
  return e.SerializeAsString();
}

class BackupClient : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto creds = service().add_device("+15550008001", "laptop");
    ASSERT_TRUE(creds);
    me = *creds;
  }
  bc::Client client() const { return bc::Client(service_url()); }
  std::string service_url() const { return const_cast<BackupClient*>(this)->service().http_url(); }
  void queue(HttpAnswer a) { ASSERT_TRUE(service().queue_backup_answers(std::move(a))); }
  template <class F>
  auto seen(F f) {
    decltype(f(std::declval<const Hub&>())) out{};
    EXPECT_TRUE(service().inspect([&](const Hub& h) { out = f(h); }));
    return out;
  }
  v1::DeviceCredentials me;
};

TEST_F(BackupClient, ReadsGenerationsAndEscrowedKeyWhateverTheTrailingSlashes) {
  auto empty = client().info(me.device_token());
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(empty->generations_size(), 0);

  v1::BackupGeneration g;
  g.set_generation(4);
  g.set_kind(3);
  g.set_key_id(std::string(8, 'i'));
  g.set_orphan_until_ms(99);
  ASSERT_TRUE(service().add_backup_generation(me.user_id(), g));
  for (const std::string& base : {service_url(), service_url() + "/", service_url() + "///"}) {
    SCOPED_TRACE(base);
    auto info = bc::Client(base).info(me.device_token());
    ASSERT_TRUE(info) << info.error().text;
    ASSERT_EQ(info->generations_size(), 1);
    EXPECT_EQ(info->generations(0).SerializeAsString(), g.SerializeAsString());
  }
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("GET /info"); }), 4u);
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_authorization(); }),
            "Bearer " + me.device_token());

  auto none = client().get_key(me.device_token());
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_FALSE(*none);
  v1::BackupKey key;
  key.set_key_id(std::string(8, 'i'));
  key.set_k(std::string(32, 'k'));
  ASSERT_TRUE(service().set_backup_key(me.user_id(), key));
  auto held = client().get_key(me.device_token());
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->k(), key.k());

  auto refused = client().info("not-a-token");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Failure::unauthorized());
}

// The answers the service may give instead of a generation list, and what each becomes.
TEST_F(BackupClient, EveryRefusedOrHostileAnswerIsOneTypedFailure) {
  v1::BackupInfo info;
  info.add_generations()->set_key_id(std::string(8, 'i'));
  info.set_next_upload_at_ms(123456789);
  const std::string whole = info.SerializeAsString();
  std::string wrong_type;  // field 1 sent as a varint
  wrong_type.push_back(0x08);
  wrong_type.push_back(0x01);
  v1::Error big;
  big.set_code(v1::Error::RateLimited);
  big.set_message(std::string(70'000, 'm'));

  struct Case {
    const char* name;
    HttpAnswer given;
    Failure expected;
  };
  const Case cases[] = {
      {"401 empty", answer(401, ""), Failure::unauthorized()},
      {"404 not protobuf", answer(404, "\xff\xff\xff"), Failure::not_found()},
      {"423", answer(423, ""), Failure::later(1)},
      {"503", answer(503, "<html>"), Failure::later(5)},
      {"500 with retry", answer(500, error_body(v1::Error::Internal, 30, "x")), Failure::later(5)},
      {"400 empty", answer(400, ""), Failure::refused("")},
      {"400 rate limited, no delay", answer(400, error_body(v1::Error::RateLimited, 0, "")),
       Failure::later(1)},
      // A success is read as the list, never as an error body.
      {"200 rate limited", answer(200, error_body(v1::Error::RateLimited, 9, "")),
       Failure::net("")},
      {"503 rate limited", answer(503, error_body(v1::Error::RateLimited, 7, "")),
       Failure::later(7)},
      {"429 without the code", answer(429, error_body(v1::Error::BadRequest, 0, "slow")),
       Failure::refused("slow")},
      {"429 error body over its limit", answer(429, big.SerializeAsString()), Failure::refused("")},
      {"204", answer(204, ""), Failure::refused("")},
      {"302", answer(302, ""), Failure::refused("")},
      {"200 not protobuf", answer(200, "\xff\xff\xff\xff"), Failure::net("")},
      {"200 cut short", answer(200, whole.substr(0, whole.size() - 3)), Failure::net("")},
      {"200 wrong wire type", answer(200, wrong_type), Failure::net("")},
      {"200 over 64 KiB", answer(200, std::string(65'537, '\0')), Failure::net("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue(c.given);
    auto got = client().info(me.device_token());
    ASSERT_FALSE(got);
    if (c.expected.kind == Kind::Net) {
      EXPECT_EQ(got.error().kind, Kind::Net);
      EXPECT_FALSE(got.error().text.empty());
      if (c.given.body.size() <= 65'536) {
        EXPECT_TRUE(got.error().text.starts_with("failed to decode Protobuf message: "))
            << got.error().text;
      }
    } else {
      EXPECT_EQ(got.error(), c.expected) << got.error().text;
    }
  }
  // The queue is spent: the real answer comes back.
  EXPECT_TRUE(client().info(me.device_token()));

  // Exactly 64 KiB is still taken.
  v1::BackupInfo padded;
  padded.add_generations()->set_sha256(std::string(65'536 - 8, 's'));
  ASSERT_EQ(padded.ByteSizeLong(), 65'536u);
  queue(answer(200, padded.SerializeAsString()));
  EXPECT_TRUE(client().info(me.device_token()));
}

TEST_F(BackupClient, EscrowedKeyAnswers) {
  v1::BackupKey at_limit;
  at_limit.set_key_id(std::string(8, 'i'));
  at_limit.set_k(std::string(4096 - 10 - 3, 'k'));
  ASSERT_EQ(at_limit.ByteSizeLong(), 4096u);

  queue(answer(410, ""));
  auto gone = client().get_key(me.device_token());
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);

  queue(answer(200, at_limit.SerializeAsString()));
  auto taken = client().get_key(me.device_token());
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ((*taken)->k().size(), at_limit.k().size());

  queue(answer(200, at_limit.SerializeAsString() + "x"));
  auto over = client().get_key(me.device_token());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, Kind::Net);

  queue(answer(200, at_limit.SerializeAsString().substr(0, 100)));
  auto cut = client().get_key(me.device_token());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, Kind::Net);

  queue(answer(401, ""));
  auto refused = client().get_key(me.device_token());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Failure::unauthorized());
}

// The giving device starts, the taking device offers, the giver reads the offer and delivers,
// the taker reads the key; then the giver cancels.
TEST_F(BackupClient, RelayCarriesOfferAndKeyBetweenTwoDevices) {
  auto started = client().handoff_post("start", "", me.device_token());
  ASSERT_TRUE(started) << started.error().text;
  ASSERT_EQ(started->status, 200);
  v1::BackupHandoffStarted s;
  ASSERT_TRUE(s.ParseFromString(std::string(started->body.as_text())));
  const crypto::Bytes giver = bytes_of(s.secret());
  ASSERT_FALSE(s.id().empty());
  EXPECT_GT(s.expires_at_ms(), 0);

  auto nothing = client().handoff_wait(s.id(), giver, bc::kMaxRelayWaitMs);
  ASSERT_TRUE(nothing) << nothing.error().text;
  EXPECT_FALSE(*nothing);

  const std::string offer(64, 'o');
  auto taker = client().handoff_put(s.id(), {}, bytes_of(offer));
  ASSERT_TRUE(taker) << taker.error().text;
  ASSERT_FALSE(taker->empty());
  // The relay steps go without the device token.
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_authorization(); }), "");

  auto got_offer = client().handoff_wait(s.id(), giver, bc::kMaxRelayWaitMs);
  ASSERT_TRUE(got_offer && *got_offer);
  EXPECT_EQ(text_of(**got_offer), offer);

  const std::string sealed_key(90, 'K');
  auto delivered = client().handoff_put(s.id(), giver, bytes_of(sealed_key));
  ASSERT_TRUE(delivered) << delivered.error().text;
  EXPECT_TRUE(delivered->empty());  // the relay answers 204

  auto key = client().handoff_wait(s.id(), taker->view(), bc::kMaxRelayWaitMs);
  ASSERT_TRUE(key && *key);
  EXPECT_EQ(text_of(**key), sealed_key);

  auto stranger = client().handoff_wait(s.id(), bytes_of("guess"), 0);
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().kind, Kind::Refused);

  ASSERT_TRUE(client().handoff_cancel(s.id(), giver));
  EXPECT_FALSE(seen([&](const Hub& h) { return h.handoff(s.id()) != nullptr; }));
  EXPECT_TRUE(client().handoff_cancel(s.id(), giver));  // gone counts as cancelled
  auto after = client().handoff_wait(s.id(), giver, 0);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), Failure::not_found());
}

TEST_F(BackupClient, RelayAnswersAtTheirEdges) {
  const crypto::Bytes secret = bytes_of("secret");
  queue(answer(200, ""));
  auto empty_data = client().handoff_wait("id", secret, 1);
  ASSERT_TRUE(empty_data && *empty_data);
  EXPECT_TRUE((*empty_data)->empty());

  queue(answer(204, ""));
  auto no_secret = client().handoff_put("id", secret, bytes_of("data"));
  ASSERT_TRUE(no_secret);
  EXPECT_TRUE(no_secret->empty());

  const std::pair<HttpAnswer, Kind> hostile[] = {
      {answer(200, std::string(8'193, 'x')), Kind::Net},
      {answer(200, "\x0a\x10short"), Kind::Net},  // a length past the end
      {answer(404, ""), Kind::NotFound},
      {answer(500, ""), Kind::Later},
      {answer(403, error_body(v1::Error::Unauthorized, 0, "no")), Kind::Refused},
  };
  for (const auto& [given, kind] : hostile) {
    SCOPED_TRACE(given.status);
    queue(given);
    auto got = client().handoff_wait("id", secret, 1);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, kind) << got.error().text;
  }

  // Without a token, or with an empty one, no "Authorization" goes out.
  for (std::optional<std::string_view> token :
       {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    auto start = client().handoff_post("start", "", token);
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error(), Failure::unauthorized());
    EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_authorization(); }), "");
  }
}

// The archive requests other parts build on the client's shared helpers: a session that
// resumes at the service's offset, a checked digest, ranged downloads, and orphaned
// generations once another key takes over.
TEST_F(BackupClient, ArchiveUploadResumesAtTheServiceOffsetAndDownloadsByRange) {
  const bc::Client c = client();
  const std::string token = me.device_token();
  const std::string archive(70'000, 'a');
  auto upload = [&](const std::string& key_id) {
    v1::BackupUploadStart start;
    start.set_size(static_cast<std::int64_t>(archive.size()));
    start.set_key_id(key_id);
    start.set_delete_hash(std::string(32, 'h'));
    auto created = c.send({.method = "POST",
                           .suffix = "/upload",
                           .token = token,
                           .body = start.SerializeAsString(),
                           .content_type = "application/x-protobuf"});
    EXPECT_TRUE(created);
    EXPECT_EQ(created->status(), 200u);
    v1::BackupUploadCreated out;
    EXPECT_TRUE(out.ParseFromString(bc::Client::body(*created, bc::kInfoLimit).value()));
    return out;
  };
  auto chunk = [&](const std::string& id, std::uint64_t at, std::string_view bytes) {
    auto answer = c.send({.method = "PATCH",
                          .suffix = "/upload/" + id,
                          .token = token,
                          .body = std::string(bytes),
                          .content_type = "application/offset+octet-stream",
                          .headers = {{"Upload-Offset", std::to_string(at)}}});
    EXPECT_TRUE(answer);
    return std::pair(answer->status(), answer->header("Upload-Offset").value_or("none"));
  };
  auto finalize = [&](const std::string& id, std::string digest) {
    v1::BackupUploadFinish finish;
    finish.set_sha256(std::move(digest));
    return c.send({.method = "POST",
                   .suffix = "/upload/" + id + "/finalize",
                   .token = token,
                   .body = finish.SerializeAsString(),
                   .content_type = "application/x-protobuf"});
  };

  const v1::BackupUploadCreated first = upload(std::string(8, '1'));
  EXPECT_EQ(first.generation(), 1);
  EXPECT_EQ(chunk(first.upload_id(), 0, std::string_view(archive).substr(0, 65'536)),
            std::pair(204u, std::string("65536")));
  // A chunk sent again from an older offset is refused with the offset the service holds.
  EXPECT_EQ(chunk(first.upload_id(), 0, std::string_view(archive).substr(0, 10)),
            std::pair(409u, std::string("65536")));
  EXPECT_EQ(chunk(first.upload_id(), 65'536, std::string_view(archive).substr(65'536)),
            std::pair(204u, std::string("70000")));

  auto wrong = finalize(first.upload_id(), std::string(32, 'x'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(bc::Client::fail(static_cast<std::uint16_t>(wrong->status()), *wrong),
            Failure::refused("digest mismatch"));
  const auto digest = crypto::sha256(crypto::bytes_of(archive));
  auto done = finalize(first.upload_id(), std::string(digest.begin(), digest.end()));
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status(), 200u);
  auto info = c.info(token);
  ASSERT_TRUE(info && info->generations_size() == 1);
  EXPECT_EQ(info->generations(0).size(), 70'000);
  EXPECT_EQ(info->generations(0).sha256(), std::string(digest.begin(), digest.end()));

  auto download = [&](std::string_view generation, std::string range) {
    return c.send({.method = "GET",
                   .suffix = "/blob?generation=" + std::string(generation),
                   .token = token,
                   .headers = {{"Range", std::move(range)}}});
  };
  std::string back;
  for (std::uint64_t at = 0;; at += 65'536) {
    auto part = download("1", "bytes=" + std::to_string(at) + "-" + std::to_string(at + 65'535));
    ASSERT_TRUE(part);
    if (part->status() == 416) break;
    ASSERT_EQ(part->status(), 206u);
    back += bc::Client::body(*part, 65'536).value();
  }
  EXPECT_EQ(back, archive);
  auto missing = download("9", "bytes=0-9");
  ASSERT_TRUE(missing);
  EXPECT_EQ(bc::Client::fail(static_cast<std::uint16_t>(missing->status()), *missing),
            Failure::not_found());

  // A backup under another key leaves the first one as an orphan.
  const v1::BackupUploadCreated second = upload(std::string(8, '2'));
  EXPECT_EQ(second.generation(), 2);
  EXPECT_EQ(chunk(second.upload_id(), 0, archive).first, 204u);
  ASSERT_TRUE(finalize(second.upload_id(), std::string(digest.begin(), digest.end())));
  info = c.info(token);
  ASSERT_TRUE(info && info->generations_size() == 2);
  EXPECT_EQ(info->generations(0).kind(), 3);
  EXPECT_GT(info->generations(0).orphan_until_ms(), 0);
  EXPECT_EQ(info->generations(1).key_id(), std::string(8, '2'));

  v1::BackupUploadStart huge;
  huge.set_size(9'000'000);
  huge.set_key_id(std::string(8, '1'));
  auto refused = c.send({.method = "POST",
                         .suffix = "/upload",
                         .token = token,
                         .body = huge.SerializeAsString(),
                         .content_type = "application/x-protobuf"});
  ASSERT_TRUE(refused);
  EXPECT_EQ(bc::Client::fail(static_cast<std::uint16_t>(refused->status()), *refused),
            Failure::refused("backup too large"));
}

TEST_F(BackupClient, ClosedPortIsANetworkFailure) {
  auto other = TestService::start();
  ASSERT_TRUE(other);
  const std::string url = (*other)->http_url();
  (*other)->stop();
  auto got = bc::Client(url).info(me.device_token());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Net);
  EXPECT_FALSE(got.error().text.empty());
}

TEST(BackupClientErrors, FailuresReachCallersAsMessengerErrors) {
  const std::pair<Failure, std::string> cases[] = {
      {Failure::net("connection refused"), "network error: connection refused"},
      {Failure::later(7), "server error 429: RateLimited backup rate limited"},
      {Failure::not_found(), "no such message"},
      {Failure::unauthorized(), "server error 401: Unauthorized unauthorized"},
      {Failure::refused("internal detail 42"), "invalid argument: the server refused the backup"},
  };
  for (const auto& [failure, text] : cases) {
    EXPECT_EQ(bc::api(failure).text(), text);
  }
  EXPECT_EQ(bc::api(Failure::later(7)).retry_after_s, 7u);
  EXPECT_EQ(bc::api(Failure::later(7)).kind, messenger::MessengerErrorKind::rate_limited);
}

}  // namespace
}  // namespace orlind::testsvc
