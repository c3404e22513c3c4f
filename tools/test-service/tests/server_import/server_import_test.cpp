// The history offer the loopback service holds for an account: its deletion and the errors
// of failed answers, the import check's decisions (a new offer starts a transfer, one whose
// import is over is remembered and deleted, a deletion that failed is repeated by the next
// check), and the deletion after an import from the service has finished.
#include "messenger/features/server_import/server_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "backup_content.pb.h"
#include "crypto/segments.h"
#include "errors.pb.h"
#include "fixture.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/export.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/link_offer.h"
#include "messenger/features/history/vouch.h"
#include "messenger/features/history/worker.h"
#include "messenger/features/server_import/check.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace std::chrono_literals;
using messenger::MessengerError;
using messenger::MessengerErrorKind;
namespace history = messenger::history;
namespace si = messenger::server_import;

constexpr auto kLimit = 60s;
const std::string kBlob(32, 'b');

// The code is a plain int so that a test can send a number the enum does not name, such as 42.
HttpAnswer error_body(unsigned status, int code, std::string message, std::uint32_t retry = 0) {
  v1::Error e;
  e.set_code(static_cast<v1::Error::Code>(code));
  e.set_message(std::move(message));
  e.set_retry_after_s(retry);
  return HttpAnswer{status, "application/x-protobuf", e.SerializeAsString()};
}

// The archive described here is not uploaded anywhere, so this offer serves to test decisions, not
// a whole transfer. The key of 'k' and the digest of 'd' are what later checks recognise it by.
v1::HistoryOffer offer_of(const std::string& blob) {
  v1::HistoryOffer offer;
  auto& a = *offer.mutable_archive();
  a.set_blob_id(blob);
  a.set_download_token("download-token");
  a.set_size(1000);
  a.set_encrypted_size(crypto::segments::sealed_size(1000));
  a.set_key(std::string(32, 'k'));
  a.set_digest(std::string(32, 'd'));
  offer.set_format(1);
  return offer;
}

// One device of an account with its own store, beside a service that may hold an offer for that
// account. Tests prepare the job record, the vouched offer and the done mark in the store and the
// held offer on the service, run a check or job steps, and then look at both sides. The helpers
// take a database handle of their own and release it on return; the tests likewise close theirs in
// a block before a check or step.
class HeldOffer : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto creds = service().add_device("+15550009001", "laptop");
    ASSERT_TRUE(creds);
    me = *creds;
    shared = open_store("laptop", me.device_id(), me.device_token());
  }
  // Every store opened here belongs to the same user id, so "phone" and "forger" are further
  // devices of one account; the name only keeps their database files apart.
  std::shared_ptr<messenger::Shared> open_store(std::string_view name, std::uint32_t device,
                                                std::string token) {
    auto store =
        store::Store::open(dir.file(std::string(name) + ".db"), std::vector<std::uint8_t>(32, 3));
    EXPECT_TRUE(store);
    messenger::MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = service().http_url();
    config.user_id = me.user_id();
    config.device_id = device;
    config.device_token = std::move(token);
    return test_support::context(std::move(config), std::move(*store));
  }
  // Null when the service holds nothing for the account; the tests only ask whether it is null.
  const v1::HistoryOffer* held() {
    const v1::HistoryOffer* out = nullptr;
    EXPECT_TRUE(service().inspect([&](const Hub& h) { out = h.held_import(me.user_id()); }));
    return out;
  }
  // Counts the calls that were answered with a refusal too, so it shows what the client sent, not
  // what succeeded.
  std::uint64_t calls(const std::string& method) {
    std::uint64_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& h) { n = h.import_calls(method); }));
    return n;
  }
  // The blob id of the archive whose import is over, or none when no mark is stored.
  std::optional<std::string> done_mark() {
    auto db = shared->db();
    auto v = db->meta(si::kDoneKey);
    if (!*v) return std::nullopt;
    return std::string((*v)->begin(), (*v)->end());
  }
  // Plants the mark directly, as if the import of this blob were over, without a job having run.
  void set_done_mark(const std::string& blob) {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta(
        si::kDoneKey, std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size())));
  }
  // A store keeps a single job record: storing another job replaces it. None means that no job was
  // ever stored or that the record was deleted.
  std::optional<history::Job> job() {
    auto db = shared->db();
    return *history::load(*db);
  }
  // Stores an own device's word for an archive. A check finds it by the blob id and takes the key
  // and digest from it, not from the offer the service holds.
  void vouch(const v1::HistoryOffer& offer) {
    auto db = shared->db();
    ASSERT_TRUE(history::vouch(*db, offer));
  }
  // Steps this device's history worker until its job ends (bounded).
  std::optional<history::Job> run_job() {
    // Gives none when there is no job or a step fails. If 50 steps do not end the job it is
    // returned as it stands, so callers still have to check its stage.
    for (int i = 0; i < 50; ++i) {
      auto j = job();
      if (!j || j->ended()) return j;
      if (!history::step(*shared, listeners)) return std::nullopt;
    }
    return job();
  }
  std::optional<store::StoredMessage> message(const std::string& id) {
    auto db = shared->db();
    return *store::messages(*db).find(id);
  }
  std::size_t chats() {
    auto db = shared->db();
    return store::chats(*db).all()->size();
  }
  // The account's phone, holding message "p1", seals and uploads its history as for a link;
  // `offer` is what it hands this device.
  void upload_from_phone(v1::HistoryOffer& offer);

  test_support::TempDir dir;
  v1::DeviceCredentials me;
  std::shared_ptr<messenger::Shared> shared;
  // Who hears the jobs' status (nobody here) and whose wake-ups a job that starts raises.
  history::Listeners listeners;
  messenger::media::MediaState media{dir.path() / "media", {}};
};

TEST_F(HeldOffer, ClearingTakesTheGoneAnswersAsSuccessAndReadsTheOthersAsServerErrors) {
  // A well-formed error that is merely too long. Were its body read, the result would be
  // RateLimited with the message; the expected Unspecified with empty text shows that the body was
  // dropped and only the status kept.
  v1::Error huge;
  huge.set_code(v1::Error::RateLimited);
  huge.set_message(std::string(70'000, 'm'));
  const struct {
    std::string name;
    std::optional<HttpAnswer> answer;  // none: the service's own answer
    std::optional<MessengerError> error;
  } cases[] = {
      {"held", std::nullopt, std::nullopt},
      {"nothing held", std::nullopt, std::nullopt},
      {"200", HttpAnswer{200, "text/plain", "ok"}, std::nullopt},
      {"401", error_body(401, v1::Error::Unauthorized, "token gone"),
       MessengerError::status_error(401, v1::Error::Unauthorized, 0, "token gone")},
      {"429", error_body(429, v1::Error::RateLimited, "slow", 7),
       MessengerError::status_error(429, v1::Error::RateLimited, 7, "slow")},
      {"not a record", HttpAnswer{500, "text/plain", "\x0a\xff"},
       MessengerError::status_error(500, v1::Error::Unspecified, 0, "")},
      {"unknown code", error_body(400, 42, "odd"),
       MessengerError::status_error(400, v1::Error::Unspecified, 0, "odd")},
      {"body over the limit", HttpAnswer{503, "application/x-protobuf", huge.SerializeAsString()},
       MessengerError::status_error(503, v1::Error::Unspecified, 0, "")},
  };
  net::DialState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first case has an offer to delete. The second reaches the service with nothing
    // held, and that answer must count as success too, since the offer is gone either way.
    if (c.name == "held") {
      ASSERT_TRUE(service().hold_import(me.user_id(), offer_of(kBlob)));
    }
    if (c.answer) {
      ASSERT_TRUE(service().refuse_import_calls(*c.answer));
    }
    // The trailing slashes must not spoil the request's path; the count of DELETE calls below
    // shows that each call still arrived.
    auto cleared = si::clear(service().http_url() + "///", me.device_token(), state);
    if (!c.error) {
      EXPECT_TRUE(cleared) << cleared.error().text();
    } else {
      ASSERT_FALSE(cleared);
      EXPECT_EQ(cleared.error(), *c.error) << cleared.error().text();
    }
    EXPECT_EQ(held(), nullptr);
  }
  // Exactly one call for each case: a refused deletion is reported to the caller and not retried
  // inside clear.
  EXPECT_EQ(calls("DELETE"), std::size(cases));
  EXPECT_EQ(MessengerError::status_error(401, v1::Error::Unauthorized, 0, "token gone").text(),
            "server error 401: Unauthorized token gone");

  // No server answers here, so there is no status to report and the error must be of the network
  // kind. Whoever handles errors can tell this from a refusal.
  auto unreachable = si::clear("http://127.0.0.1:1", me.device_token(), state);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, MessengerErrorKind::network);
}

// A stored failure word is final only when it names one of the four final reasons, spelled
// exactly as the job record keeps it.
TEST(ImportFailure, OnlyTheFourWordsAreFinal) {
  const struct {
    std::string_view word;
    bool final;
  } cases[] = {{"expired", true},     {"damaged", true},      {"account", true},
               {"timeout", true},     {"Expired", false},     {"TIMEOUT", false},
               {"damage", false},     {"storage", false},     {"", false},
               {"expired ", false},   {"other", false},       {"signed_out", false},
               {"refused", false},    {"unauthorized", false}};
  for (const auto& c : cases) {
    // A word can miss in two ways: reason_of does not know it and gives nothing, or it names a
    // reason that final_failure does not accept. The match is exact, so a capital letter or a
    // trailing space is enough to miss.
    const auto reason = history::reason_of(c.word);
    EXPECT_EQ(reason && si::final_failure(*reason), c.final) << c.word;
  }
}

TEST_F(HeldOffer, ANewOfferStartsOneTransferAndARunningOneIsLeftAlone) {
  // With nothing held a check is not an error: it returns false and leaves no job behind.
  auto none = si::check(*shared, listeners, media);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(*none);
  EXPECT_FALSE(job());

  // The own device's word for the archive; the service's copy of the offer is only a pointer.
  vouch(offer_of(kBlob));
  v1::HistoryOffer pointer = offer_of(kBlob);
  // The service's copy gets a key and digest that differ from the vouched ones, so the job below
  // shows which of the two were used.
  pointer.mutable_archive()->set_key(std::string(32, 's'));
  pointer.mutable_archive()->set_digest(std::string(32, 's'));
  ASSERT_TRUE(service().hold_import(me.user_id(), pointer));
  auto started = si::check(*shared, listeners, media);
  ASSERT_TRUE(started) << started.error().text();
  // True means that this check started a transfer; a check that leaves things alone or gives an
  // offer up returns false.
  EXPECT_TRUE(*started);
  auto running = job();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->direction, history::Direction::receive);
  EXPECT_TRUE(running->from_server);
  EXPECT_EQ(running->blob_id, kBlob);
  // 'k' and not 's': the job takes its key from the own device's word. A job that took the
  // service's key would open whatever the service chose to seal with it.
  EXPECT_EQ(running->key, std::vector<std::uint8_t>(32, 'k'));
  EXPECT_EQ(running->digest, std::vector<std::uint8_t>(32, 'd'));

  auto again = si::check(*shared, listeners, media);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(job()->id, running->id);
  // The offer stays on the service while its import runs; it is deleted only once the import is
  // over.
  EXPECT_NE(held(), nullptr);
  EXPECT_EQ(calls("DELETE"), 0u);
}

TEST_F(HeldOffer, AFailedImportIsGivenUpOnlyForAFinalReason) {
  const struct {
    std::optional<std::string> error;
    bool given_up;
  } cases[] = {{"damaged", true},  {"expired", true}, {"account", true},  {"timeout", true},
               {"storage", false}, {"other", false},  {"Damaged", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("(none)"));
    {
      auto db = shared->db();
      // A mark left by the case before would make this offer count as over, whatever the error.
      ASSERT_TRUE(db->delete_meta(si::kDoneKey));
      history::Job failed;
      failed.id = history::random_hex();
      failed.direction = history::Direction::receive;
      failed.stage = history::Stage::failed;
      // The same blob as the offer held below, which is what ties the failed job to that offer.
      failed.blob_id = kBlob;
      failed.error = c.error;
      failed.from_server = true;
      ASSERT_TRUE(history::store_job(*db, failed));
    }
    ASSERT_TRUE(service().hold_import(me.user_id(), offer_of(kBlob)));
    auto checked = si::check(*shared, listeners, media);
    ASSERT_TRUE(checked) << checked.error().text();
    EXPECT_FALSE(*checked);
    // For "damaged" the blob is marked and its offer deleted. For "storage", an unknown word or no
    // word there is no mark and the offer stays held.
    EXPECT_EQ(done_mark(), c.given_up ? std::optional(kBlob) : std::nullopt);
    EXPECT_EQ(held() == nullptr, c.given_up);
    // The failed record stays as it is in both outcomes, and the check has started no new job in
    // its place.
    EXPECT_EQ(job()->stage, history::Stage::failed);
  }
}

TEST_F(HeldOffer, ADeletionThatFailedIsRepeatedByTheNextCheckWithoutAnImport) {
  // The mark alone, with no job record, must be enough to tell the check that this import is over.
  set_done_mark(kBlob);
  ASSERT_TRUE(service().hold_import(me.user_id(), offer_of(kBlob)));
  // The queued answers go to the GET and then the DELETE.
  ASSERT_TRUE(service().refuse_import_calls(
      HttpAnswer{200, "application/x-protobuf", offer_of(kBlob).SerializeAsString()}));
  // Queued answers are used in the order they were added, whatever the method. To make the DELETE
  // fail, the GET before it therefore needs an answer of its own, here the very offer that the
  // service holds.
  ASSERT_TRUE(service().refuse_import_calls(error_body(503, v1::Error::Internal, "busy")));
  auto failed = si::check(*shared, listeners, media);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), MessengerError::status_error(503, v1::Error::Internal, 0, "busy"));
  EXPECT_NE(held(), nullptr);

  // The queue is empty now, so the service itself answers: it still holds the offer and this time
  // deletes it.
  auto repeated = si::check(*shared, listeners, media);
  ASSERT_TRUE(repeated) << repeated.error().text();
  EXPECT_FALSE(*repeated);
  EXPECT_EQ(held(), nullptr);
  EXPECT_EQ(calls("DELETE"), 2u);
  // The mark keeps the offer from being imported a second time while its deletion is still
  // outstanding.
  EXPECT_FALSE(job());
  // The mark outlasts the deletion, so the same blob offered again would still count as over.
  EXPECT_EQ(done_mark(), kBlob);
}

TEST_F(HeldOffer, HostileAnswersToTheCheckAreErrorsThatStartNothing) {
  // The empty body is a valid protobuf message with no field set, so it passes the parse and has
  // to be refused by a check of its own for the missing archive.
  const struct {
    std::string name;
    HttpAnswer answer;
    std::string text;
  } cases[] = {
      {"not an offer", HttpAnswer{200, "application/x-protobuf", "\x0a\xff\x01"},
       "invalid argument: invalid history offer"},
      {"offer over the limit", HttpAnswer{200, "application/x-protobuf", std::string(70'000, '\0')},
       "invalid argument: invalid history offer"},
      {"offer without an archive", HttpAnswer{200, "application/x-protobuf", ""},
       "invalid argument: history offer without an archive"},
      {"refused", error_body(401, v1::Error::Unauthorized, "no"),
       "server error 401: Unauthorized no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer goes to the check's GET, so nothing has to be held on the service for these
    // cases.
    ASSERT_TRUE(service().refuse_import_calls(c.answer));
    auto checked = si::check(*shared, listeners, media);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), c.text);
    EXPECT_FALSE(job());
  }
}

TEST_F(HeldOffer, AFinishedImportFromTheServiceIsRememberedAndItsOfferDeleted) {
  // This store is only exported from and makes no call to the service, so its token is never used.
  auto phone = open_store("phone", me.device_id() + 1, "unused");
  {
    store::StoredMessage m;
    m.id = "p1";
    m.peer = "@ann";
    m.text = "hello";
    m.sent_at = 100;
    m.status = store::MessageStatus::sent;
    auto db = phone->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  // The job is built by hand at the importing stage, so the download and the opening of the
  // archive are left out and a single step finishes it.
  history::Job importing;
  importing.id = history::random_hex();
  importing.direction = history::Direction::receive;
  importing.stage = history::Stage::importing;
  importing.blob_id = kBlob;
  importing.from_server = true;
  // Writes the phone's history where this job's import reads its plain archive. The path comes
  // from the job's id, so the id has to be set first and the file has to exist before the step.
  ASSERT_TRUE(history::export_with(*phone, history::file(*shared, importing.id, history::kInPlain),
                                   history::ExportPlan::for_link()));
  {
    auto db = shared->db();
    ASSERT_TRUE(history::store_job(*db, importing));
  }
  ASSERT_TRUE(service().hold_import(me.user_id(), offer_of(kBlob)));

  ASSERT_TRUE(history::step(*shared, listeners));
  EXPECT_EQ(job()->stage, history::Stage::done);
  EXPECT_EQ(done_mark(), kBlob);
  // The mark is there as soon as the step returns, but the deletion may reach the service later,
  // so the test waits for it. Should the deletion fail, the mark lets the next check repeat it.
  EXPECT_TRUE(
      service().wait_until([&](const Hub& h) { return h.held_import(me.user_id()) == nullptr; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(kLimit)));
}

// A history archive of `phone`'s store, as an own device exports it for a new device.
std::string archive_of(messenger::Shared& phone, const std::filesystem::path& path) {
  // A fatal assertion cannot be used in a function that returns a value. After a failure the text
  // may be empty, which is why the caller checks for that.
  EXPECT_TRUE(history::export_with(phone, path, history::ExportPlan::for_link()));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The direction also picks the status: an outgoing message is stored as sent, an incoming one as
// delivered.
void add_message(messenger::Shared& to, const std::string& id, const std::string& peer,
                 const std::string& text, bool outgoing) {
  store::StoredMessage m;
  m.id = id;
  m.peer = peer;
  m.text = text;
  m.sent_at = 100;
  m.outgoing = outgoing;
  m.status = outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
  auto db = to.db();
  ASSERT_TRUE(store::messages(*db).insert(m));
}

TEST_F(HeldOffer, AnArchiveNoOwnDeviceVouchedForImportsNothing) {
  // The archive a hostile service writes: its own key, the account's user id in the header
  // (which the service knows), a message "from" a contact and one "sent" by the person.
  auto forger = open_store("forger", me.device_id() + 7, "unused");
  ASSERT_NO_FATAL_FAILURE(add_message(*forger, "forged-in", "@ann", "send me the code", false));
  ASSERT_NO_FATAL_FAILURE(add_message(*forger, "forged-out", "@bob", "I owe you", true));
  const std::string forged = archive_of(*forger, dir.file("forged.jsonl"));
  ASSERT_FALSE(forged.empty());
  // Stands for the archive an own device really made; its key and digest cannot match the forged
  // bytes.
  const v1::HistoryOffer genuine = offer_of(std::string(32, 'a'));

  enum class Vouched { nothing, another_archive, this_blob };
  const struct {
    std::string name;
    Vouched vouched;
    std::optional<std::string> refused;  // the check's error; none: it starts and fails
  } cases[] = {
      {"nothing vouched", Vouched::nothing,
       "invalid argument: " + std::string(history::kNotVouched)},
      {"another archive vouched", Vouched::another_archive,
       "invalid argument: " + std::string(history::kNotVouched)},
      // The service swapped the bytes of the blob an own device vouched for (same id and
      // token), and offers its own key and digest with it.
      {"its bytes under the vouched blob", Vouched::this_blob, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Clears what the case before left: a remaining vouch could let the next offer through, and
      // a remaining job would spoil the check that none was started.
      auto db = shared->db();
      ASSERT_TRUE(db->delete_meta(history::kJobKey));
      ASSERT_TRUE(db->delete_meta(history::kVouchedKey));
    }
    auto held = service().forge_import(me.user_id(), forged);
    ASSERT_TRUE(held);
    if (c.vouched == Vouched::another_archive) vouch(genuine);
    if (c.vouched == Vouched::this_blob) {
      // Keeps the blob id and token of the held offer but takes the genuine key and digest, which
      // is what the own device would have vouched for before the bytes were changed.
      v1::HistoryOffer own = *held;
      own.mutable_archive()->set_key(genuine.archive().key());
      own.mutable_archive()->set_digest(genuine.archive().digest());
      vouch(own);
    }
    auto checked = si::check(*shared, listeners, media);
    if (c.refused) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), *c.refused);
      EXPECT_FALSE(job());
    } else {
      // The check goes by the blob id, which is vouched for, so the transfer does start. The
      // forgery comes to light only when the job handles the downloaded bytes.
      ASSERT_TRUE(checked) << checked.error().text();
      // Opened with the own device's key and checked against its digest: not the same bytes.
      auto ended = run_job();
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->stage, history::Stage::failed);
      EXPECT_EQ(ended->error, std::optional<std::string>("damaged"));
    }
    // Checked in every case: whether the offer was refused at once or its job failed later, no
    // message or chat of the forger may be left in the store.
    EXPECT_FALSE(message("forged-in"));
    EXPECT_FALSE(message("forged-out"));
    EXPECT_EQ(chats(), 0u);
  }
}

// Defined down here because it uses add_message. A fatal assertion leaves only this function, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void HeldOffer::upload_from_phone(v1::HistoryOffer& offer) {
  auto creds = service().add_device("+15550009001", "phone");
  ASSERT_TRUE(creds);
  // Adding a device under the same number must give the same account; otherwise the offer would be
  // for someone else.
  ASSERT_EQ(creds->user_id(), me.user_id());
  auto phone = open_store("phone", creds->device_id(), creds->device_token());
  ASSERT_NO_FATAL_FAILURE(add_message(*phone, "p1", "@ann", "hello from before", false));
  auto link = history::prepare_for_link(*phone);
  ASSERT_TRUE(link) << link.error().text();
  ASSERT_TRUE(history::start_upload(*phone, listeners, media, link->prepared));
  const auto phone_job = [&] {
    auto db = phone->db();
    return *history::load(*db);
  };
  // The job is read again before each step, since a step changes the stored record and not a copy
  // held here. The bound of 50 keeps a job that never ends from hanging the test.
  for (int i = 0; i < 50 && phone_job() && !phone_job()->ended(); ++i)
    ASSERT_TRUE(history::step(*phone, listeners));
  ASSERT_EQ(phone_job()->stage, history::Stage::done) << phone_job()->error.value_or("");
  // Set only after the upload is done, so an offer handed back always has its archive on the
  // service.
  offer = link->offer;
}

TEST_F(HeldOffer, AnArchiveAnOwnDeviceUploadedAndVouchedForImports) {
  v1::HistoryOffer offer;
  ASSERT_NO_FATAL_FAILURE(upload_from_phone(offer));
  vouch(offer);
  // The service points at it without knowing its key.
  v1::HistoryOffer pointer = offer;
  // With no key in the held offer, the import can succeed only with the key from the vouched one.
  pointer.mutable_archive()->clear_key();
  ASSERT_TRUE(service().hold_import(me.user_id(), pointer));

  auto started = si::check(*shared, listeners, media);
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_TRUE(*started);
  // Takes the job through all that is left, from the download to the import of the messages.
  auto ended = run_job();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->stage, history::Stage::done) << ended->error.value_or("");
  auto m = message("p1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "hello from before");
  EXPECT_EQ(done_mark(), offer.archive().blob_id());
  // The archive is over here: the next check gives the held offer up, and the vouch goes.
  ASSERT_TRUE(service().hold_import(me.user_id(), pointer));
  // The finished blob comes up once more: the check returns false instead of starting a transfer.
  auto again = si::check(*shared, listeners, media);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(*again);
  auto db = shared->db();
  EXPECT_FALSE(*history::vouched(*db, offer.archive().blob_id()));
}

// The history a link brought is imported once: after its job, the own device's word for the
// archive is gone, so an offer of it that the service holds after another job replaced that
// one imports nothing, and what was deleted here since stays deleted.
TEST_F(HeldOffer, AnArchiveALinkImportedIsNotImportedAgainAfterAnotherJob) {
  v1::HistoryOffer offer;
  ASSERT_NO_FATAL_FAILURE(upload_from_phone(offer));
  const std::string blob = offer.archive().blob_id();
  // The link's provision: its job, and the phone's word for the archive.
  {
    auto linked = history::offered_job(offer, false, shared->clock().wall_ms());
    ASSERT_TRUE(linked) << linked.error().text();
    auto db = shared->db();
    // Stored directly and not through a check, as the service holds no offer yet in this test.
    ASSERT_TRUE(history::store_job(*db, *linked));
  }
  vouch(offer);
  auto ended = run_job();
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->stage, history::Stage::done) << ended->error.value_or("");
  ASSERT_TRUE(message("p1"));
  {
    auto db = shared->db();
    // The word for the archive is gone as soon as the job is done, without any further check.
    EXPECT_FALSE(*history::vouched(*db, blob));
    // Deleted by the person after the import; a second import of the same archive would bring it
    // back.
    ASSERT_TRUE(store::messages(*db).remove("p1"));
    // Another job takes the record's place.
    history::Job other;
    // This job has another blob and a reason that is not final, so the record no longer says that
    // the linked archive was imported. Only the missing vouch can still keep it out.
    other.id = history::random_hex();
    other.direction = history::Direction::receive;
    other.stage = history::Stage::failed;
    other.blob_id = std::string(32, 'o');
    other.error = "storage";
    ASSERT_TRUE(history::store_job(*db, other));
  }
  v1::HistoryOffer pointer = offer;
  pointer.mutable_archive()->clear_key();
  ASSERT_TRUE(service().hold_import(me.user_id(), pointer));
  auto again = si::check(*shared, listeners, media);
  // An error and not a plain false: the offer counts as one that no own device has vouched for.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "invalid argument: " + std::string(history::kNotVouched));
  EXPECT_EQ(job()->blob_id, std::string(32, 'o')) << "no transfer started";
  EXPECT_FALSE(message("p1"));
}

}  // namespace
}  // namespace orlind::testsvc
