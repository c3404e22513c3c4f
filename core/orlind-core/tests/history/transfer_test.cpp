// The history between two stores of one account: exported from one, sealed, checked, opened
// and imported into the other by the worker's steps; hostile archives and store failures
// import nothing of the batch they spoil.
#include <gtest/gtest.h>

#include <fstream>

#include "account/attachments.h"
#include "legacy_groups.pb.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/archive.h"
#include "messenger/features/history/export.h"
#include "messenger/features/history/import.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/listeners.h"
#include "messenger/features/history/start.h"
#include "messenger/features/history/worker.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"

namespace orlind::messenger::history {
namespace {

namespace att = account::attachments;

// Each test opens one store per device and moves an archive between them by file. No download
// takes place: the sealed bytes are put where the worker would have left them, and its steps go on
// from there.
class HistoryTransfer : public ::testing::Test {
 protected:
  // A context of the device's own; the jobs begun and driven over it tell `listeners` and wake
  // `media`.
  std::shared_ptr<Shared> open(std::string_view name, std::uint32_t device) {
    // The device number also picks the root key, so the two devices of a test do not share one.
    auto store =
        store::Store::open(dir.file(std::string(name) + ".db"), store::testing::root_key(device));
    // This function returns a value, so the fatal ASSERT form, which needs a void function, cannot
    // be used here.
    EXPECT_TRUE(store);
    MessengerConfig config;
    // Every device opened in a test has the same data directory. Their databases differ by name,
    // and their job files by the random job id.
    config.data_dir = dir.path();
    config.server_url = "http://127.0.0.1:1";
    config.user_id = "@me";
    config.device_id = device;
    return test_support::context(std::move(config), std::move(*store));
  }
  static void add(Shared& s, std::string id, std::string chat, std::int64_t at, bool outgoing,
                  store::MessageStatus status = store::MessageStatus::sent,
                  std::uint32_t expires = 0) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = std::move(chat);
    // Reads the id from the message because the parameter was moved from two lines above.
    m.text = "text of " + m.id;
    m.sent_at = at;
    m.outgoing = outgoing;
    m.status = status;
    m.expires_in = expires;
    auto db = s.db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  static std::vector<std::string> ids(Shared& s, std::string_view chat) {
    auto db = s.db();
    // A page holds at most 100 messages, newest first, so this helper suits small chats;
    // message_count covers the larger ones.
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 100);
    std::vector<std::string> out;
    for (const auto& m : *page) out.push_back(m.id);
    return out;
  }
  static std::size_t message_count(Shared& s) {
    auto db = s.db();
    return store::messages(*db).ids()->size();
  }
  // A receiving job whose whole sealed archive is already on disk as "in.blob".
  static Job downloaded(Shared& s, const std::filesystem::path& plain) {
    Job j;
    j.id = random_hex();
    j.direction = Direction::receive;
    j.stage = Stage::downloading;
    j.blob_id = std::string(32, 'a');
    j.token = "t";
    const auto key = att::new_key();
    j.key.assign(key.view().begin(), key.view().end());
    // Taken from the file before sealing. The job carries the plain size apart from the sealed
    // one, and a test further down shows that a wrong value fails the job.
    j.plain = std::filesystem::file_size(plain);
    auto sealer = att::Sealer::open(plain, key.view(), j.plain);
    EXPECT_TRUE(sealer);
    // Reads the whole sealed archive in one range. The digest kept below covers these sealed
    // bytes, not the plain ones.
    auto bytes = sealer->range(0, sealer->sealed_size());
    EXPECT_TRUE(bytes);
    auto digest = sealer->digest();
    j.digest.assign(digest->begin(), digest->end());
    // Offset equals size, so the download counts as complete although the stage is still
    // downloading. The first step can then go straight to checking and opening the archive.
    j.size = j.offset = bytes->size();
    j.expires_at_ms = 1;
    // The path depends on the job id, which is why the id is set first. The job itself is not
    // stored here: the caller passes it to begin, which leaves the file in place.
    std::ofstream(file(s, j.id, kInSealed), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
    return j;
  }
  static std::optional<Job> current(Shared& s) {
    auto db = s.db();
    return *load(*db);
  }
  // Runs the worker's steps until it idles (each step is one unit; a few suffice).
  void drive(Shared& s) {
    // The limit turns a worker that never idles into a failed test instead of a hang.
    for (int i = 0; i < 10; ++i) {
      auto next = step(s, listeners);
      // A step that returns an error fails the test at once, so drive suits archives that end the
      // job, good or bad, but not a store that is still refusing writes.
      ASSERT_TRUE(next);
      if (std::holds_alternative<Idle>(*next)) return;
    }
    FAIL() << "the worker did not settle";
  }
  void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::vector<Record> records(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Record> out;
    // getline strips the newline, so lines are read here without the ending that write_line gives
    // them; the reader accepts both.
    for (std::string line; std::getline(in, line);) {
      auto r = read_line(line);
      EXPECT_TRUE(r) << line;
      // A line that does not parse is reported but left out, so later checks still run on the
      // rest.
      if (r) out.push_back(std::move(*r));
    }
    return out;
  }
  // The archived message ids of one chat, in file order.
  static std::vector<std::string> archived(const std::vector<Record>& rs, std::string_view chat) {
    std::vector<std::string> out;
    for (const auto& r : rs)
      if (const auto* m = std::get_if<ArchivedMessage>(&r); m && m->chat == chat)
        out.push_back(m->id);
    return out;
  }
  // Adds a message with an attachment and no text, which is what makes a chat count as media only
  // in the plan tests. The two thumbnail bytes let a test see whether the preview was left out.
  static void add_media(Shared& s, std::string id, std::string chat, std::int64_t at) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = std::move(chat);
    m.sent_at = at;
    m.status = store::MessageStatus::sent;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    a.thumbnail = std::vector<std::uint8_t>{1, 2};
    m.attachment = std::move(a);
    auto db = s.db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }

  store::testing::TempDir dir;
  Listeners listeners;
  media::MediaState media{dir.path() / "media", {}};
};

TEST_F(HistoryTransfer, ArchiveMovesTheChatsOnceAndSkipsWhatMustNotTravel) {
  auto phone = open("phone", 1);
  // Of these five messages three may travel: a1, a2 and b1. The unsettled one and the disappearing
  // one stay behind, which gives the counts of 2 chats and 3 messages below.
  add(*phone, "a1", "@ann", 100, false);
  add(*phone, "a2", "@ann", 200, true);
  add(*phone, "a3", "@ann", 300, true, store::MessageStatus::sending);    // not settled
  add(*phone, "a4", "@ann", 400, false, store::MessageStatus::sent, 60);  // disappearing
  add(*phone, "b1", "@bob", 500, false);
  const auto plain = dir.file("plain.jsonl");
  auto summary = export_with(*phone, plain, ExportPlan::for_link());
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(summary->chats, 2u);
  EXPECT_EQ(summary->messages, 3u);
  // The plain archive holds readable messages, so it must be open to its owner alone. The mask
  // drops the other mode bits before the comparison.
  EXPECT_EQ(std::filesystem::status(plain).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::vector<Status> heard;
  auto laptop = open("laptop", 2);
  add(*laptop, "a2", "@ann", 200, true);  // already here: kept, not doubled
  listeners.listen([&](const Status& s) { heard.push_back(s); });
  const Job job = downloaded(*laptop, plain);
  ASSERT_TRUE(begin(*laptop, listeners, media, job));
  drive(*laptop);
  const auto done = current(*laptop);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->stage, Stage::done) << done->error.value_or("");
  // Counts what was added and not what the archive held: three messages arrive, one is already
  // here, so two.
  EXPECT_EQ(done->messages, 2u);
  EXPECT_EQ(heard.back().stage, Stage::done);
  EXPECT_EQ(heard.back().progress, 1.0);
  EXPECT_EQ(ids(*laptop, "@ann"), (std::vector<std::string>{"a2", "a1"}));
  EXPECT_EQ(ids(*laptop, "@bob"), (std::vector<std::string>{"b1"}));
  for (const auto name : {kInSealed, kInPlain})
    EXPECT_FALSE(std::filesystem::exists(file(*laptop, job.id, name)));

  // The same archive again adds nothing.
  auto again = import(*laptop, plain, false, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->messages, 0u);
  EXPECT_EQ(message_count(*laptop), 3u);
}

TEST_F(HistoryTransfer, SpoiledArchivesFailTheJobAndImportNothing) {
  auto phone = open("phone", 1);
  // More records than one import batch holds, so a fault at the end lies past the first.
  for (int i = 1; i <= 450; ++i)
    add(*phone, "a" + std::to_string(i), i % 2 ? "@ann" : "@bob", 100 + i, false);
  const auto plain = dir.file("plain.jsonl");
  ASSERT_TRUE(export_with(*phone, plain, ExportPlan::for_link()));
  std::string good;
  {
    std::ifstream in(plain, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first line with its newline. Splitting it off lets the cases below swap the header or move
  // it while the other records stay valid.
  const std::string header = good.substr(0, good.find('\n') + 1);
  const std::string rest = good.substr(header.size());
  // There are two ways to spoil an archive. A changed text is sealed properly, so it opens and
  // must fail on its content; the function acts after sealing, on the job or on the sealed file.
  struct Case {
    std::string name;
    std::string archive;
    std::function<void(Job&, const std::filesystem::path& blob)> spoil;
    std::string reason;
  };
  // Inverts one byte, so it changes whatever the random ciphertext held there.
  const auto flip = [](Job&, const std::filesystem::path& blob) {
    std::fstream f(blob, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(20);
    const auto was = static_cast<char>(f.get());
    // Reading moved the position on by one. Seeking back is needed to overwrite the same byte, and
    // a file stream also requires a seek between reading and writing.
    f.seekp(20);
    f.put(static_cast<char>(~was));
  };
  const auto cut = [](Job&, const std::filesystem::path& blob) {
    // The job keeps its old size and digest, so the file on disk no longer matches either.
    std::filesystem::resize_file(blob, std::filesystem::file_size(blob) - 1);
  };
  const auto forged = [&flip](Job& j, const std::filesystem::path& blob) {
    // Bytes changed and the digest made to match them: the segments still do not open.
    flip(j, blob);
    // With the digest brought into line, the comparison of digests can no longer catch the change,
    // and the failure has to come from opening the segments.
    auto d = att::file_digest(blob);
    j.digest.assign(d->begin(), d->end());
  };
  // One changed bit in the key. The sealed file and its digest still match, so this too is caught
  // no sooner than on opening.
  const auto wrong_key = [](Job& j, const std::filesystem::path&) { j.key[0] ^= 1; };
  const auto none = [](Job&, const std::filesystem::path&) {};
  // The faults past the first batch sit after 450 valid messages, and still nothing may be
  // imported. Checking and storing batch by batch would leave the earlier batches behind. A second
  // header naming another account is refused there just as at the start. A newer format ends the
  // job as damaged, although a direct import gives it an error of its own.
  const Case cases[] = {
      {"flipped byte", good, flip, "damaged"},
      {"cut short", good, cut, "damaged"},
      {"forged digest", good, forged, "damaged"},
      {"wrong key", good, wrong_key, "damaged"},
      {"another account",
       R"({"t":"header","v":1,"user_id":"@eve","created_at_ms":1})"
       "\n" +
           rest,
       none, "account"},
      {"newer format",
       R"({"t":"header","v":2,"user_id":"@me","created_at_ms":1})"
       "\n" +
           rest,
       none, "damaged"},
      {"no header first", rest + header, none, "damaged"},
      {"broken line past the first batch", header + rest + "{\"t\":\"message\",\"id\":\n", none,
       "damaged"},
      {"not utf-8 past the first batch", header + rest + "{\"t\":\"x\",\"y\":\"\xff\"}\n", none,
       "damaged"},
      {"another account past the first batch",
       header + rest + R"({"t":"header","v":1,"user_id":"@eve","created_at_ms":1})" "\n", none,
       "account"},
      {"not utf-8", header + "{\"t\":\"x\",\"y\":\"\xff\"}\n" + rest, none, "damaged"},
      {"repeated key deep inside", header + "{\"t\":\"x\",\"y\":[{\"k\":1,\"k\":2}]}\n" + rest,
       none, "damaged"},
      // The job claims more plain bytes than the blob opens to: nothing is unpacked.
      {"claims a larger archive", good,
       [](Job& j, const std::filesystem::path&) { j.plain += 4 * 65'536; }, "damaged"},
      {"blob longer than its size", good,
       [](Job&, const std::filesystem::path& blob) {
         // 65552 bytes are 65536 and 16, the length of one more full sealed segment, so the blob
         // is still a whole number of segments longer than the job says.
         std::ofstream(blob, std::ios::binary | std::ios::app) << std::string(65'552, 'z');
       },
       "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case names its database, so each one starts from an empty store and a
    // message count of zero means something.
    auto laptop = open("laptop-" + std::to_string(&c - cases), 2);
    const auto archive = dir.file("spoiled.jsonl");
    write_file(archive, c.archive);
    Job job = downloaded(*laptop, archive);
    // Has to run between sealing and begin: some of these functions change the key, digest or
    // plain size in the job, and begin stores the job as it is then.
    c.spoil(job, file(*laptop, job.id, kInSealed));
    ASSERT_TRUE(begin(*laptop, listeners, media, job));
    drive(*laptop);
    const auto ended = current(*laptop);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->stage, Stage::failed);
    EXPECT_EQ(ended->error, c.reason);
    EXPECT_EQ(message_count(*laptop), 0u);
    for (const auto name : {kInSealed, kInPlain})
      EXPECT_FALSE(std::filesystem::exists(file(*laptop, job.id, name)));
  }
}

TEST_F(HistoryTransfer, ImportErrorsNameTheirCause) {
  auto laptop = open("laptop", 2);
  const auto path = dir.file("a.jsonl");
  struct Case {
    std::optional<std::string> archive;  // none: no file
    std::string_view error;
    // Stays unnamed for the missing file and the newer format, which are told apart by their text
    // alone.
    InvalidReason reason = InvalidReason::unnamed;  // where a caller acts on it
  };
  // An archive whose first record is an end record counts as damaged, because a header must come
  // before any other record.
  const Case cases[] = {
      {std::nullopt, kArchiveMissing},
      {std::string("{\"t\":\"end\",\"chats\":0,\"messages\":0}\n"), kArchiveDamaged,
       InvalidReason::history_damaged},
      {std::string("{\"t\":\"header\",\"v\":3,\"user_id\":\"@me\",\"created_at_ms\":0}\n"),
       kArchiveNewer},
      {std::string("{\"t\":\"header\",\"v\":1,\"user_id\":\"@you\",\"created_at_ms\":0}\n"),
       kOtherAccount, InvalidReason::history_other_account},
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote, so the case without an archive really finds none.
    // Removing a file that is not there is no error.
    std::filesystem::remove(path);
    if (c.archive) write_file(path, *c.archive);
    auto r = import(*laptop, path, false, {});
    ASSERT_FALSE(r);
    // Compares the whole error, so both the reason and the text have to match.
    EXPECT_EQ(r.error(), MessengerError::invalid(c.reason, c.error));
  }
  // Blank lines and an empty file need no header.
  write_file(path, "\n  \n");
  EXPECT_TRUE(import(*laptop, path, false, {}));
  // A line without end is not gathered whole: refused once it passes the limit.
  {
    // The header is valid and complete, so the open string on the second line is the one fault.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "{\"t\":\"header\",\"v\":1,\"user_id\":\"@me\",\"created_at_ms\":0}\n{\"t\":\"x\",\"y\":"
           "\"";
    const std::string mib(1 << 20, 'a');
    // The loop runs 65 times, which makes a line of a little over 65 MiB with no newline and no
    // closing quote.
    for (int i = 0; i <= 64; ++i) out << mib;
  }
  auto endless = import(*laptop, path, false, {});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(),
            MessengerError::invalid(InvalidReason::history_damaged, kArchiveDamaged));
}

TEST_F(HistoryTransfer, PlansChooseWhatGoesIntoTheArchive) {
  auto phone = open("phone", 1);
  // "@ann": 100 older and 5 recent messages; "@pix": media only; "@zed": one text.
  for (int i = 0; i < 100; ++i) add(*phone, "o" + std::to_string(100 + i), "@ann", 100 + i, false);
  // With the loop above, "@ann" has o100 to o199 at times 100 to 199, then r0 to r4 from 5000 on.
  // The number in an id follows its time, so an id shows its place in the order.
  for (int i = 0; i < 5; ++i) add(*phone, "r" + std::to_string(i), "@ann", 5000 + i, false);
  for (int i = 0; i < 3; ++i) add_media(*phone, "p" + std::to_string(i), "@pix", 4000 + i);
  add(*phone, "z1", "@zed", 10, false);
  {
    auto db = phone->db();
    const std::vector<std::uint8_t> photo(64, 7);
    ASSERT_TRUE(
        store::contacts(*db).set_profile("@ann", std::string_view("Ann"), std::span(photo), 9));
  }
  const auto path = dir.file("plan.jsonl");

  ExportPlan window = ExportPlan::for_link();
  // The first recent message is stamped exactly 5000 and counts as recent, so the bound is
  // inclusive.
  window.recent_since_ms = 5000;
  // Recent messages use up this allowance too: 30 less the 5 recent ones leaves 25 older ones,
  // o199 down to o175.
  window.older_messages_per_chat = 30;
  window.extra_lines = {R"({"t":"backup_note","n":1})"};
  // With no room for photos the 64-byte one is left out, but the contact still travels with its
  // name.
  window.avatar_budget_bytes = 0;
  ASSERT_TRUE(export_with(*phone, path, window));
  auto rs = records(path);
  auto ann = archived(rs, "@ann");
  ASSERT_EQ(ann.size(), 30u);  // the 5 recent and the 25 newest older ones, newest first
  EXPECT_EQ(ann.front(), "r4");
  EXPECT_EQ(ann[5], "o199");
  EXPECT_EQ(ann.back(), "o175");
  const auto contact = std::find_if(rs.begin(), rs.end(), [](const Record& r) {
    return std::holds_alternative<ArchivedContact>(r);
  });
  ASSERT_NE(contact, rs.end());
  EXPECT_FALSE(std::get<ArchivedContact>(*contact).avatar);  // over the photo budget
  EXPECT_EQ(std::get<ArchivedContact>(*contact).profile_name, "Ann");
  // The caller's line stands after the contacts and before the first message.
  const auto extra = std::find_if(
      rs.begin(), rs.end(), [](const Record& r) { return std::holds_alternative<Unknown>(r); });
  ASSERT_NE(extra, rs.end());
  // Both point into the same vector, so comparing them compares positions in the file.
  EXPECT_LT(contact, extra);
  EXPECT_TRUE(std::holds_alternative<ArchivedMessage>(*std::next(extra)));

  // Deferred media: a chat of media only brings its newest item, the rest wait.
  ExportPlan deferred = ExportPlan::for_link();
  // Just p2 of the three pictures goes, while "@ann", whose messages are text, keeps all 105. The
  // chat count stays at three, so a chat whose media waits is still present.
  deferred.defer_media = true;
  deferred.keep_thumbnails = false;
  auto summary = export_with(*phone, path, deferred);
  ASSERT_TRUE(summary);
  rs = records(path);
  EXPECT_EQ(archived(rs, "@pix"), std::vector<std::string>{"p2"});
  EXPECT_EQ(archived(rs, "@ann").size(), 105u);
  EXPECT_EQ(summary->chats, 3u);
  for (const auto& r : rs) {
    if (const auto* m = std::get_if<ArchivedMessage>(&r); m && m->attachment) {
      EXPECT_FALSE(m->attachment->thumb);
    }
  }

  // Past the soft budget every later chat still brings its newest message.
  ExportPlan tight = ExportPlan::for_link();
  // One byte is used up before any message, so each chat is cut to its newest one and the summary
  // says it was truncated. The hard limit of 1 MiB is far off and plays no part yet.
  tight.soft_limit_bytes = 1;
  tight.hard_limit_bytes = 1 << 20;
  summary = export_with(*phone, path, tight);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->truncated);
  rs = records(path);
  EXPECT_EQ(archived(rs, "@ann"), std::vector<std::string>{"r4"});
  EXPECT_EQ(archived(rs, "@pix"), std::vector<std::string>{"p2"});
  EXPECT_EQ(archived(rs, "@zed"), std::vector<std::string>{"z1"});
  EXPECT_EQ(summary->messages, 3u);
  // A hard limit already passed brings nothing more.
  tight.hard_limit_bytes = 1;
  summary = export_with(*phone, path, tight);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->messages, 0u);

  // An older file of the same name is made private too.
  std::filesystem::permissions(path, std::filesystem::perms::all);
  ASSERT_TRUE(export_with(*phone, path, ExportPlan::for_link()));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HistoryTransfer, GroupRecordsTravelOnlyWhenNewer) {
  // Wraps a group state that holds nothing but a version in the stored record form, so the version
  // has to be dug out of the inner state for the comparison below.
  const auto record = [](std::uint64_t version) {
    v1::GroupState state;
    state.set_version(version);
    groups::GroupRecord r;
    const std::string bytes = state.SerializeAsString();
    r.state.assign(bytes.begin(), bytes.end());
    const std::string text = r.to_json();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  const std::string a = "g:" + std::string(32, 'a'), b = "g:" + std::string(32, 'b'),
                    c = "g:" + std::string(32, 'c'), d = "g:" + std::string(32, 'd');
  auto laptop = open("laptop", 2);
  {
    // The laptop starts with two groups at version 5, one whose record cannot be read, and no
    // record at all for d.
    auto db = laptop->db();
    ASSERT_TRUE(store::groups(*db).set_record(a, record(5)));
    ASSERT_TRUE(store::groups(*db).set_record(b, record(5)));
    ASSERT_TRUE(
        store::groups(*db).set_record(c, std::vector<std::uint8_t>{'x'}));  // unreadable here
  }
  // Written by hand and without an end record, which the import accepts.
  std::string archive = "{\"t\":\"header\",\"v\":1,\"user_id\":\"@me\",\"created_at_ms\":0}\n";
  for (const auto& [chat, data] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
           {a, record(6)},                        // newer: replaces
           {b, record(5)},                        // equal: the local one wins
           {c, record(1)},                        // the local one has no version: replaced
           {d, std::vector<std::uint8_t>{'{'}}})  // no version in the archive: skipped
    archive += write_line(Group{chat, Base64{data}});
  const auto path = dir.file("groups.jsonl");
  write_file(path, archive);

  // Skipped whole when asked (an archive the server held).
  ASSERT_TRUE(import(*laptop, path, true, {}));
  {
    auto db = laptop->db();
    // Still 5 although the archive holds version 6: the flag leaves group records out without
    // failing the import.
    EXPECT_EQ(group_version(**store::groups(*db).record(a)), 5u);
  }
  // Listening starts after the skipped import, so the list holds just what the second one
  // announces.
  std::vector<std::string> changed;
  laptop->listen([&](Event e) {
    if (auto* g = std::get_if<events::GroupChanged>(&e)) changed.push_back(g->chat_id);
  });
  ASSERT_TRUE(import(*laptop, path, false, {}));
  // In file order, and without b and d: a group whose record was left alone is not announced as
  // changed.
  EXPECT_EQ(changed, (std::vector<std::string>{a, c}));
  auto db = laptop->db();
  EXPECT_EQ(group_version(**store::groups(*db).record(a)), 6u);
  EXPECT_EQ(group_version(**store::groups(*db).record(b)), 5u);
  EXPECT_EQ(group_version(**store::groups(*db).record(c)), 1u);
  // The outer result is the successful read; the inner one is empty, as no record was created for
  // the group.
  EXPECT_FALSE(*store::groups(*db).record(d));
}

TEST_F(HistoryTransfer, AStoreFailureInABatchLeavesNothingOfIt) {
  auto phone = open("phone", 1);
  for (int i = 0; i < 5; ++i) add(*phone, "m" + std::to_string(i), "@ann", 100 + i, false);
  const auto plain = dir.file("plain.jsonl");
  ASSERT_TRUE(export_with(*phone, plain, ExportPlan::for_link()));

  auto laptop = open("laptop", 2);
  {
    auto db = laptop->db();
    // Messages are archived newest first, so m1 is the fourth of five. Ones ahead of it can
    // already be inserted when the trigger fires, and the count of zero below shows that they are
    // taken back.
    ASSERT_TRUE(db->connection().exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'm1' "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"));
  }
  std::vector<std::string> changed;
  laptop->listen([&](Event e) {
    if (auto* c = std::get_if<events::ChatChanged>(&e)) changed.push_back(c->chat_id);
  });
  auto r = import(*laptop, plain, false, {});
  ASSERT_FALSE(r);
  // A storage error, not an invalid one: the archive is fine, and the worker has to be able to
  // tell this from damage in order to try again.
  EXPECT_EQ(r.error().kind, MessengerErrorKind::storage);
  EXPECT_EQ(message_count(*laptop), 0u);
  // Events must wait until the batch is stored, or listeners would hear of messages that were then
  // rolled back.
  EXPECT_TRUE(changed.empty());

  // Through the worker the job keeps its stage and is tried again once the store works.
  const Job job = downloaded(*laptop, plain);
  ASSERT_TRUE(begin(*laptop, listeners, media, job));
  ASSERT_TRUE(step(*laptop, listeners));  // opened, now importing
  // Once opened, the sealed file is gone and the plain one is the sole copy the retries work from.
  EXPECT_FALSE(std::filesystem::exists(file(*laptop, job.id, kInSealed)));
  EXPECT_EQ(std::filesystem::status(file(*laptop, job.id, kInPlain)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A failing store makes the step return an error instead of failing the job, so the stage stays
  // at importing and the plain file is kept.
  EXPECT_FALSE(step(*laptop, listeners));
  EXPECT_EQ(current(*laptop)->stage, Stage::importing);
  {
    auto db = laptop->db();
    ASSERT_TRUE(db->connection().exec("DROP TRIGGER refuse"));
  }
  // Goes on from the stored stage and the plain file; all five messages arrive, which shows that
  // the failed attempts left no part of the batch behind.
  drive(*laptop);
  EXPECT_EQ(current(*laptop)->stage, Stage::done);
  EXPECT_EQ(message_count(*laptop), 5u);
}

TEST_F(HistoryTransfer, DismissedImportStopsBeforeItsNextBatch) {
  auto phone = open("phone", 1);
  add(*phone, "a1", "@ann", 100, false);
  const auto plain = dir.file("plain.jsonl");
  ASSERT_TRUE(export_with(*phone, plain, ExportPlan::for_link()));
  auto laptop = open("laptop", 2);
  ImportHooks hooks;
  // Refuses the first time it is asked, so the import stops before its first batch and returns the
  // closed error, distinct from both damage and storage.
  hooks.proceed = [] { return false; };
  auto r = import(*laptop, plain, false, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::closed);
  EXPECT_EQ(message_count(*laptop), 0u);
}

}  // namespace
}  // namespace orlind::messenger::history
