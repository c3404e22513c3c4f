// The block list, reports and the account's deletion through the product library against the
// test service: a blocked sender's messages stop arriving and come again once unblocked, the
// service's list replaces the stored one, a report carries the chat's messages, and a deleted
// account leaves no local data. Bad arguments and damaged answers change nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using Kind = MessengerEventKind;

// One account as a test uses it. A zero `handle` means no messenger is open, which is what
// TearDown goes by. `dir` holds the messenger's local data and is separate for each device, so
// Alice's files can be inspected without Bob's among them.
struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

// Empty both when the call succeeded and when it failed without a MessengerError inside. Asserting
// that it has a value therefore checks two things at once: the call failed, and it failed with an
// error whose kind can be compared.
template <typename R>
std::optional<MessengerError> error_of(const R& r) {
  if (r || !r.error().error) return std::nullopt;
  return r.error().error;
}

// A BlockList as the service encodes it: entries of user id and block time, then `max`.
std::string block_list_hex(const std::vector<std::pair<std::string, std::uint8_t>>& users) {
  // Lengths and times are each written as a single byte, so this suits only short ids and small
  // times. With {"user-x", 7} the entry is 2 + 6 + 2 = 10 bytes, and with no users at all the
  // result is just "1005".
  std::string bytes;
  for (const auto& [id, at] : users) {
    // Built apart from `bytes` because the entry's length is written ahead of it and is known only
    // once the optional time has been added.
    std::string entry;
    entry += '\x0a';
    entry += static_cast<char>(id.size());
    entry += id;
    // A zero time is left out of the entry rather than written as a zero byte.
    if (at != 0) {
      entry += '\x10';
      entry += static_cast<char>(at);
    }
    bytes += '\x0a';
    bytes += static_cast<char>(entry.size());
    bytes += entry;
  }
  bytes += "\x10\x05";
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Read as unsigned char so that a byte of 128 or more gives an index from 8 to 15 after the
  // shift; as a signed char it could turn negative and index outside `digits`.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Keeps the order and any duplicates, so comparing two results also compares how the lists are
// ordered.
std::vector<std::string> ids_of(const std::vector<BlockedContact>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.user_id);
  return out;
}

// Starts a service process of its own for each test, since gtest builds a new fixture every time.
// Blocks, reports and deleted accounts therefore never carry over. No messenger is open after
// SetUp: each test opens the devices it needs, with the config it needs.
class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    // Checked before the two indexed reads below, and fatal, so a service that came up with fewer
    // devices stops the test here.
    ASSERT_EQ(service.devices.size(), 2u);
    alice.account = service.devices[0];
    bob.account = service.devices[1];
  }
  // Runs even if SetUp or the test body stopped at a fatal failure, so a device may never have
  // been opened; its handle is still zero and is skipped. Releasing here also means the messengers
  // go before the fixture's members, the event streams and temporary directories among them, are
  // destroyed.
  void TearDown() override {
    for (Device* d : {&alice, &bob})
      if (d->handle != 0) lib().release_messenger(std::exchange(d->handle, 0));
  }

  // A working config for the device. Tests that need a bad token or a dead server take this one,
  // change a single field and pass it to `open`.
  MessengerConfig config_of(const Device& d) const {
    MessengerConfig c = service.config_for(d.account, d.dir.path());
    c.server_url = service.http_url;
    return c;
  }

  // Without a config the device gets the working one from `config_of`. It does not wait for a
  // connection, so it also serves tests whose messenger can never connect. Fatal failures inside
  // only return from the helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void open(Device& d, std::optional<MessengerConfig> config = std::nullopt) {
    open_messenger(config.value_or(config_of(d)), d.handle, d.events, false);
  }

  // The user id and device id separated by a space, the form the "keys" and "acknowledged"
  // commands take.
  static std::string address(const Device& d) {
    return d.account.user_id + " " + std::to_string(d.account.device_id);
  }

  // Both online, with their keys published.
  void open_both_connected() {
    // Keys are asked for in a second loop, after both devices have connected. Since `ask` turns a
    // missing reply into "no answer", the prefix check also fails when the service says nothing.
    for (Device* d : {&alice, &bob}) {
      ASSERT_NO_FATAL_FAILURE(open(*d));
      ASSERT_TRUE(wait_connected(d->handle, *d->events));
    }
    for (Device* d : {&alice, &bob}) ASSERT_TRUE(ask("keys " + address(*d)).starts_with("keys "));
  }

  // Sends and answers the message's id.
  std::string send(Device& from, const Device& to, const std::string& text) {
    // The helper returns a value, so it cannot use a fatal ASSERT. A failed send is recorded as a
    // test failure and gives an empty id, and the caller carries on.
    auto sent = lib().call<fn::Messenger_send_text>(from.handle, to.account.user_id, text,
                                                    std::optional<std::string>{});
    EXPECT_TRUE(sent.has_value()) << why(sent);
    return sent ? sent->id : std::string();
  }

  // The service took the message in and the addressee acknowledged everything it was given,
  // so whatever it made of the message is done.
  void wait_handled(Device& from, const std::string& id, const Device& to) {
    // Any status other than `sending` will do, as it shows that the message has left the sender's
    // device. Events without a status are passed over before the value is read.
    ASSERT_TRUE(from.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == Kind::message_status_changed && e.message_id == id && e.status &&
             *e.status != MessageStatus::sending;
    }));
    // This is what makes a negative check possible. A dropped message raises no event to wait for,
    // so its absence means something only once the addressee has acknowledged what it was given.
    ASSERT_EQ(ask("acknowledged " + address(to)), "yes");
  }

  // Matches on the text alone, whoever sent it, so each message awaited in one test needs a text
  // of its own.
  bool arrives(Device& at, const std::string& text) {
    return at.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == Kind::message_added && e.message && e.message->text == text;
    });
  }

  // The texts of the chat with `peer`, oldest first.
  std::vector<std::string> texts(const Device& at, const Device& peer) {
    // Reads one page of at most 50 messages, enough for the few a test sends. A failed call is
    // recorded and gives an empty list.
    auto page = lib().call<fn::Messenger_list_messages>(at.handle, peer.account.user_id,
                                                        std::optional<std::string>{}, 50u);
    EXPECT_TRUE(page.has_value()) << why(page);
    std::vector<std::string> out;
    if (!page) return out;
    for (const auto& m : *page) out.push_back(m.text);
    // Sorting by text makes the result independent of timing, so expected lists must be
    // alphabetical: "after" stands ahead of "before" although it was sent later.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Turns a missing reply into a text that equals none of the expected ones, so a silent service
  // shows up as an ordinary mismatch in the test's output.
  std::string ask(const std::string& command) { return service.ask(command).value_or("no answer"); }

  // A failed call counts as not blocked. Tests that expect false therefore also look at the
  // service's list, the stored list or the error of the call before it.
  bool is_blocked(const Device& at, const std::string& user) {
    return lib().call<fn::safety_is_blocked>(at.handle, user).value_or(false);
  }

  // The two entries are the two devices SetUp expects. Declared ahead of `alice` and `bob`, so the
  // service is destroyed after them.
  ServiceProcess service{{"+15550007001", "+15550007002"}};
  Device alice, bob;
};

// Sends one message before the block, one during it and one after it, and finally reads the chat
// to see which of them were kept.
TEST_F(Safety, ABlockedSendersMessagesStopArrivingUntilUnblocked) {
  ASSERT_NO_FATAL_FAILURE(open_both_connected());
  (void)(send(bob, alice, "before"));
  ASSERT_TRUE(arrives(alice, "before"));

  // The call answers with the whole new list. That answer, the service's own copy and the locally
  // stored list must all agree.
  auto blocked = lib().call<fn::safety_set_blocked>(alice.handle, bob.account.user_id, true);
  ASSERT_TRUE(blocked.has_value()) << why(blocked);
  EXPECT_EQ(ids_of(*blocked), std::vector<std::string>{bob.account.user_id});
  EXPECT_GT((*blocked)[0].blocked_at_ms, 0);
  EXPECT_TRUE(is_blocked(alice, bob.account.user_id));
  EXPECT_EQ(ask("blocklist " + alice.account.user_id), "blocked " + bob.account.user_id);
  auto stored = lib().call<fn::safety_blocked_contacts>(alice.handle);
  ASSERT_TRUE(stored.has_value()) << why(stored);
  EXPECT_EQ(ids_of(*stored), ids_of(*blocked));

  // The send itself still succeeds and gives an id: Bob is not told that he is blocked.
  const std::string dropped = send(bob, alice, "while blocked");
  // Must come before the unblocking. Otherwise Alice's device might get to the message only after
  // Bob is allowed again, and it would arrive after all.
  ASSERT_NO_FATAL_FAILURE(wait_handled(bob, dropped, alice));
  auto unblocked = lib().call<fn::safety_set_blocked>(alice.handle, bob.account.user_id, false);
  ASSERT_TRUE(unblocked.has_value()) << why(unblocked);
  EXPECT_TRUE(unblocked->empty());
  EXPECT_FALSE(is_blocked(alice, bob.account.user_id));
  (void)(send(bob, alice, "after"));
  ASSERT_TRUE(arrives(alice, "after"));
  // "while blocked" is missing even though the block is gone, so unblocking does not bring back
  // what was dropped meanwhile.
  EXPECT_EQ(texts(alice, bob), (std::vector<std::string>{"after", "before"}));
}

TEST_F(Safety, RefreshAdoptsTheServicesListAndDamagedAnswersChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(open(alice));
  // The refresh at open has had its answer, so the answers queued below are the test's.
  ASSERT_EQ(ask("safety-calls " + alice.account.user_id + " /v1/blocks/list 1"), "yes");
  const std::string x = "user-x", y = "user-y";
  // A row of the table below. `answered` without a value means the refresh must fail, which
  // differs from an empty list: in "removed" the refresh succeeds and returns nobody.
  struct Case {
    const char* what;
    std::string status, body;                          // the service's next answer
    std::optional<std::vector<std::string>> answered;  // none: the call fails
    std::vector<std::string> stored;                   // the list afterwards
  };
  // The rows run in order on the same messenger, so each starts from the list the previous one
  // left. The three failing rows expect {x, y} because "same users, service's order" stored it;
  // moving a row means working out `stored` again for those after it.
  const std::vector<Case> cases = {
      {"added", "200", block_list_hex({{x, 7}}), {{x}}, {x}},
      {"another added", "200", block_list_hex({{y, 9}, {x, 7}}), {{y, x}}, {y, x}},
      {"same users, service's order", "200", block_list_hex({{x, 7}, {y, 9}}), {{x, y}}, {x, y}},
      {"not a block list", "200", "0aff01", std::nullopt, {x, y}},
      {"truncated entry", "200", "0a050a03", std::nullopt, {x, y}},
      {"refused", "500", "-", std::nullopt, {x, y}},
      {"listed twice", "200", block_list_hex({{y, 9}, {y, 9}}), {{y, y}}, {y, y}},
      {"removed", "200", block_list_hex({}), {{}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Queued directly before the refresh, because it is used up by the next call to that path.
    ASSERT_EQ(ask("safety-answer /v1/blocks/list " + c.status + " " + c.body), "ok");
    auto refreshed = lib().call<fn::safety_refresh_blocked_contacts>(alice.handle);
    if (c.answered) {
      ASSERT_TRUE(refreshed.has_value()) << why(refreshed);
      EXPECT_EQ(ids_of(*refreshed), *c.answered);
    } else {
      ASSERT_TRUE(error_of(refreshed).has_value()) << why(refreshed);
      // A 200 whose body does not decode and a plain 500 are reported alike, as an error of the
      // server.
      EXPECT_EQ(error_of(refreshed)->kind, MessengerErrorKind::server);
    }
    // Read in both branches: after a success the stored list must follow the answer, order
    // included, and after a failure it must be what it was before.
    auto stored = lib().call<fn::safety_blocked_contacts>(alice.handle);
    ASSERT_TRUE(stored.has_value()) << why(stored);
    EXPECT_EQ(ids_of(*stored), c.stored);
  }
  // Without a queued answer the service's own list comes back: nobody.
  auto fresh = lib().call<fn::safety_refresh_blocked_contacts>(alice.handle);
  ASSERT_TRUE(fresh.has_value()) << why(fresh);
  EXPECT_TRUE(fresh->empty());
}

TEST_F(Safety, ARevokedTokenSignsOutOnceAndKeepsTheList) {
  MessengerConfig c = config_of(alice);
  c.device_token = "not-a-token";
  ASSERT_NO_FATAL_FAILURE(open(alice, c));
  // Two calls, so that there is a second rejection which could announce the sign-out again. Both
  // must fail in the same way, yet only one event may come of them.
  for (int i = 0; i < 2; ++i) {
    auto refreshed = lib().call<fn::safety_refresh_blocked_contacts>(alice.handle);
    ASSERT_TRUE(error_of(refreshed).has_value()) << why(refreshed);
    EXPECT_EQ(error_of(refreshed)->kind, MessengerErrorKind::unauthorized);
  }
  ASSERT_TRUE(
      alice.events->wait_for([](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  // Counted over all events seen so far, after both refreshes have returned and the first
  // `logged_out` has been received.
  EXPECT_EQ(std::count_if(alice.events->seen().begin(), alice.events->seen().end(),
                          [](const MessengerEvent& e) { return e.kind == Kind::logged_out; }),
            1);
  // Still answered after the sign-out, since the list is read from local data. It is empty because
  // this account never blocked anyone.
  auto stored = lib().call<fn::safety_blocked_contacts>(alice.handle);
  ASSERT_TRUE(stored.has_value()) << why(stored);
  EXPECT_TRUE(stored->empty());
}

TEST_F(Safety, BadArgumentsAreRefusedWithNothingSent) {
  ASSERT_NO_FATAL_FAILURE(open(alice));
  // Has the shape of a group id, with 32 characters after the prefix. The loop also tries the bare
  // prefix, an empty id and Alice's own id, and all four must give the same error.
  const std::string group = "g:" + std::string(32, 'a');
  for (const std::string& id : {std::string(), alice.account.user_id, group, std::string("g:")}) {
    SCOPED_TRACE(id);
    auto refused = lib().call<fn::safety_set_blocked>(alice.handle, id, true);
    ASSERT_TRUE(error_of(refused).has_value()) << why(refused);
    EXPECT_EQ(error_of(refused)->kind, MessengerErrorKind::invalid);
    EXPECT_EQ(error_of(refused)->message, "invalid argument: not an account that can be blocked");
    EXPECT_FALSE(is_blocked(alice, id));
  }
  // "blocked" with no ids after it is the service's reply for an empty list, so none of the
  // refused calls reached it with a block.
  EXPECT_EQ(ask("blocklist " + alice.account.user_id), "blocked");

  // Asks for a block as well, so the last check of this test also shows that a refused report does
  // not block the user it names.
  ReportRequest base{.chat_id = bob.account.user_id,
                     .target = std::nullopt,
                     .kind = ReportKind::chat,
                     .reason = ReportReason::spam,
                     .comment = "",
                     .message_ids = {},
                     .also_block = true};
  struct Case {
    const char* what;
    ReportRequest request;
    MessengerErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases;
  // Copies `base` and applies one change to the copy, so each case differs from it in a single
  // respect and the expected error can only come from that.
  auto with = [&](auto change) {
    ReportRequest r = base;
    change(r);
    return r;
  };
  cases.push_back({"no chat, no user", with([](ReportRequest& r) { r.chat_id.clear(); }),
                   MessengerErrorKind::invalid, "invalid argument: nothing to report"});
  cases.push_back({"not a group id", with([](ReportRequest& r) { r.chat_id = "g:zz"; }),
                   MessengerErrorKind::invalid, "invalid argument: nothing to report"});
  // The character added takes two bytes in UTF-8, so the comment is 1001 characters but 2002 bytes
  // long.
  cases.push_back({"comment of 1001 characters", with([](ReportRequest& r) {
                     for (int i = 0; i < 1001; ++i) r.comment += "\xc3\xa9";
                   }),
                   MessengerErrorKind::invalid, "invalid argument: comment too long"});
  // None of these ids names a message, yet the expected error is about their number: the count has
  // to be checked before the ids are looked up, or this would be `not_found`.
  cases.push_back({"51 ids", with([](ReportRequest& r) { r.message_ids.assign(51, "m"); }),
                   MessengerErrorKind::invalid,
                   "invalid argument: too many messages for one report"});
  cases.push_back({"unknown id", with([](ReportRequest& r) { r.message_ids = {"no-such-id"}; }),
                   MessengerErrorKind::not_found, "no such message"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sent = lib().call<fn::safety_send_report>(alice.handle, c.request);
    ASSERT_TRUE(error_of(sent).has_value()) << why(sent);
    EXPECT_EQ(error_of(sent)->kind, c.kind);
    EXPECT_EQ(error_of(sent)->message, c.message);
  }
  EXPECT_EQ(ask("reports"), "reports []");
  EXPECT_EQ(ask("blocklist " + alice.account.user_id), "blocked");
}

TEST_F(Safety, AReportCarriesTheChatsMessagesAndBlocksWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(open_both_connected());
  (void)(send(bob, alice, "buy now"));
  ASSERT_TRUE(arrives(alice, "buy now"));
  (void)(send(alice, bob, "stop"));
  // Longer than the 4096 bytes a report carries of one message, so both the preview and the report
  // sent must show it cut.
  const std::string long_text(5000, 'z');
  (void)(send(bob, alice, long_text));
  ASSERT_TRUE(arrives(alice, long_text));

  // No ids are picked, so a report of kind `chat` takes the chat's messages by itself. The spaces
  // around the comment are there to be trimmed: the service must receive "spam again".
  ReportRequest request{.chat_id = bob.account.user_id,
                        .target = std::nullopt,
                        .kind = ReportKind::chat,
                        .reason = ReportReason::scam,
                        .comment = "  spam again  ",
                        .message_ids = {},
                        .also_block = true};
  // The preview is read before anything is sent, and the report is later checked for the same
  // three messages in the same order.
  auto preview = lib().call<fn::safety_report_preview>(alice.handle, request);
  ASSERT_TRUE(preview.has_value()) << why(preview);
  ASSERT_EQ(preview->size(), 3u);
  EXPECT_EQ((*preview)[0].text, "buy now");
  EXPECT_EQ((*preview)[0].sender_id, bob.account.user_id);
  EXPECT_FALSE((*preview)[0].outgoing);
  EXPECT_EQ((*preview)[1].sender_id, alice.account.user_id);
  EXPECT_TRUE((*preview)[1].outgoing);
  EXPECT_FALSE((*preview)[1].sender_name.has_value());
  EXPECT_EQ((*preview)[2].text.size(), 4096u);

  // The same request as a report on the contact carries no messages, so its preview succeeds and
  // is empty.
  auto contact = request;
  contact.kind = ReportKind::contact;
  auto none = lib().call<fn::safety_report_preview>(alice.handle, contact);
  ASSERT_TRUE(none.has_value()) << why(none);
  EXPECT_TRUE(none->empty());

  auto id = lib().call<fn::safety_send_report>(alice.handle, request);
  ASSERT_TRUE(id.has_value()) << why(id);
  EXPECT_FALSE(id->empty());
  const std::string line = ask("reports");
  ASSERT_TRUE(line.starts_with("reports ")) << line;
  // Skips the 8 characters of "reports "; the rest of the line is a JSON array with one object for
  // each report.
  const auto reports = nlohmann::json::parse(line.substr(8));
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0];
  EXPECT_EQ(r["reporter"], alice.account.user_id);
  EXPECT_EQ(r["user_id"], bob.account.user_id);
  EXPECT_EQ(r["group_id"], "");
  EXPECT_EQ(r["kind"], 2);    // chat
  EXPECT_EQ(r["reason"], 7);  // scam
  EXPECT_EQ(r["comment"], "spam again");
  EXPECT_EQ(r["client"], "orlind-core 0.1.0");
  ASSERT_EQ(r["messages"].size(), 3u);
  EXPECT_EQ(r["messages"][0]["text"], "buy now");
  EXPECT_EQ(r["messages"][0]["sender"], bob.account.user_id);
  EXPECT_EQ(r["messages"][1]["text"], "stop");
  EXPECT_EQ(r["messages"][1]["outgoing"], true);
  EXPECT_EQ(r["messages"][1]["sender"], alice.account.user_id);
  EXPECT_EQ(r["messages"][2]["text"].get<std::string>().size(), 4096u);

  // Picked ids come out oldest first; the report then blocks the user it names.
  EXPECT_TRUE(is_blocked(alice, bob.account.user_id));
  EXPECT_EQ(ask("blocklist " + alice.account.user_id), "blocked " + bob.account.user_id);
  auto picked = request;
  picked.kind = ReportKind::message;
  picked.also_block = false;
  // Passed newest first on purpose, the third message and then the first, to show that the result
  // follows the chat's order and not that of the request.
  picked.message_ids = {(*preview)[2].message_id, (*preview)[0].message_id};
  auto two = lib().call<fn::safety_report_preview>(alice.handle, picked);
  ASSERT_TRUE(two.has_value()) << why(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].message_id, (*preview)[0].message_id);
  EXPECT_EQ((*two)[1].message_id, (*preview)[2].message_id);
  // An id of this chat reported under another chat is not found.
  picked.chat_id = "someone-else";
  auto other = lib().call<fn::safety_send_report>(alice.handle, picked);
  ASSERT_TRUE(error_of(other).has_value()) << why(other);
  EXPECT_EQ(error_of(other)->kind, MessengerErrorKind::not_found);
}

TEST_F(Safety, AReportCarriesTheKeyThatOpensAReceivedFile) {
  ASSERT_NO_FATAL_FAILURE(open_both_connected());
  const fs::path file = bob.dir.path() / "terms.pdf";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the file is sent.
  std::ofstream(file) << "%PDF-1.4 not really";
  const OutgoingMedia media = file_media(file.string(), "application/pdf", "terms.pdf");
  auto sent = lib().call<fn::Messenger_send_media>(
      bob.handle, alice.account.user_id, media, SendQuality::original, std::optional<std::string>{},
      std::optional<std::string>{}, std::optional<std::string>{});
  ASSERT_TRUE(sent.has_value()) << why(sent);
  ASSERT_TRUE(alice.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_added && e.message && e.message->attachment;
  }));

  // Names the message by the id Bob's send returned, though the report is Alice's: a message has
  // the same id on both devices.
  ReportRequest request{.chat_id = bob.account.user_id,
                        .target = std::nullopt,
                        .kind = ReportKind::message,
                        .reason = ReportReason::other,
                        .comment = "",
                        .message_ids = {sent->id},
                        .also_block = false};
  auto preview = lib().call<fn::safety_report_preview>(alice.handle, request);
  ASSERT_TRUE(preview.has_value()) << why(preview);
  ASSERT_EQ(preview->size(), 1u);
  EXPECT_EQ((*preview)[0].attachment_kind, AttachmentKind::file);
  auto id = lib().call<fn::safety_send_report>(alice.handle, request);
  ASSERT_TRUE(id.has_value()) << why(id);
  const std::string line = ask("reports");
  ASSERT_TRUE(line.starts_with("reports ")) << line;
  const auto reports = nlohmann::json::parse(line.substr(8));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["kind"], 1);  // message
  ASSERT_EQ(reports[0]["messages"].size(), 1u);
  // One file was sent, so one entry is expected. Its name and type must be those Bob gave when
  // sending, along with the blob's id and a key of 64 characters.
  const auto& carried = reports[0]["messages"][0]["media"];
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_FALSE(carried[0]["blob_id"].get<std::string>().empty());
  EXPECT_EQ(carried[0]["key"].get<std::string>().size(), 64u);
  EXPECT_EQ(carried[0]["kind"], "file");
  EXPECT_EQ(carried[0]["mime_type"], "application/pdf");
  EXPECT_EQ(carried[0]["file_name"], "terms.pdf");
  EXPECT_EQ(reports[0]["media_omitted"], false);
}

TEST_F(Safety, DeletingTheAccountTellsContactsSignsOutAndLeavesNoLocalData) {
  ASSERT_NO_FATAL_FAILURE(open_both_connected());
  (void)(send(alice, bob, "hello"));
  ASSERT_TRUE(arrives(bob, "hello"));
  // A first-generation group the two share: Bob's device must see Alice leave it.
  auto made = lib().call<fn::Messenger_create_group>(alice.handle, std::string("Crew"),
                                                     std::vector<std::string>{bob.account.user_id},
                                                     std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string group = *made;
  // Waits until Bob's view of the group lists Alice, or no longer does. The state is checked first
  // because the change may already have been applied, and again at each `group_changed`, since an
  // earlier event can belong to some other change.
  const auto alice_listed = [&](bool listed) {
    auto holds = [&] {
      auto i = lib().call<fn::Messenger_group_info>(bob.handle, group);
      // A group that cannot be read counts as not there yet, whichever state is awaited. Waiting
      // for false thus needs Bob to still have the group, only without Alice in it.
      if (!i) return false;
      const bool in = std::ranges::any_of(
          i->members, [&](const GroupMember& m) { return m.user_id == alice.account.user_id; });
      return in == listed;
    };
    return holds() || bob.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == Kind::group_changed && holds();
    });
  };
  ASSERT_TRUE(alice_listed(true)) << "Bob has the group with Alice in it";
  const fs::path data = alice.dir.path();
  // Files the deletion must leave alone: one with a foreign name and one named like a store but
  // not belonging to this account. Clearing the directory, or everything that starts with
  // "orlind-", would fail the comparison below.
  for (const char* name : {"unrelated.txt", "orlind-0000000000000000.db"})
    std::ofstream(data / name) << "keep";
  auto is_store_file = [](const fs::path& p) {
    const auto name = p.filename().string();
    return name.starts_with("orlind-") && name.find(".db") != std::string::npos;
  };
  ASSERT_TRUE(std::any_of(fs::directory_iterator(data), fs::directory_iterator(),
                          [&](const auto& e) { return is_store_file(e.path()); }));

  auto deleted = lib().call<fn::safety_delete_account>(alice.handle);
  ASSERT_TRUE(deleted.has_value()) << why(deleted);
  EXPECT_EQ(ask("deleted " + alice.account.user_id), "yes");
  // Bob heard of it before the account went.
  EXPECT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_added && e.message && e.message->notice &&
           e.message->notice->kind == ChatNoticeKind::account_deleted;
  }));
  EXPECT_TRUE(alice_listed(false)) << "Alice left the group before the account went";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data)) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"orlind-0000000000000000.db", "unrelated.txt"}));

  // The handle can still be called after the deletion, but answers `closed`. It stays non-zero, so
  // TearDown releases it as usual.
  auto after = lib().call<fn::Messenger_send_text>(
      alice.handle, bob.account.user_id, std::string("still here?"), std::optional<std::string>{});
  ASSERT_TRUE(error_of(after).has_value()) << why(after);
  EXPECT_EQ(error_of(after)->kind, MessengerErrorKind::closed);
}

TEST_F(Safety, RefusedOrDamagedAnswersChangeNothingLocally) {
  ASSERT_NO_FATAL_FAILURE(open_both_connected());
  struct Case {
    const char* what;
    std::string status, body;
    MessengerErrorKind kind;
  };
  // The error's kind depends on the body as well as the status: a 401 with a body that does not
  // decode is a `server` error here, not `unauthorized`.
  const std::vector<Case> cases = {
      {"not a block list", "200", "0aff01", MessengerErrorKind::server},
      {"refused", "400", "08031203626164", MessengerErrorKind::invalid},
      {"rate limited", "429", "0802", MessengerErrorKind::rate_limited},
      {"an error body that does not decode", "401", "ff", MessengerErrorKind::server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ask("safety-answer /v1/blocks/set " + c.status + " " + c.body), "ok");
    auto blocked = lib().call<fn::safety_set_blocked>(alice.handle, bob.account.user_id, true);
    ASSERT_TRUE(error_of(blocked).has_value()) << why(blocked);
    EXPECT_EQ(error_of(blocked)->kind, c.kind);
    // The block may be stored only after the service has accepted it, so it must be absent after
    // each of these answers.
    EXPECT_FALSE(is_blocked(alice, bob.account.user_id));
  }
  // A 401 whose body does not say the token was rejected signs nobody out.
  EXPECT_FALSE(lib().call<fn::Messenger_is_logged_out>(alice.handle).value_or(true));

  // A report whose acceptance does not decode fails, and the block it asked for is not made.
  ASSERT_EQ(ask("safety-answer /v1/reports 200 0aff"), "ok");
  // Asks for a block too, which is made only once the report has gone through. With the report
  // failed, Bob must stay unblocked.
  auto reported =
      lib().call<fn::safety_send_report>(alice.handle, ReportRequest{.chat_id = bob.account.user_id,
                                                                     .target = std::nullopt,
                                                                     .kind = ReportKind::contact,
                                                                     .reason = ReportReason::other,
                                                                     .comment = "",
                                                                     .message_ids = {},
                                                                     .also_block = true});
  ASSERT_TRUE(error_of(reported).has_value()) << why(reported);
  EXPECT_EQ(error_of(reported)->kind, MessengerErrorKind::server);
  EXPECT_FALSE(is_blocked(alice, bob.account.user_id));

  // A refusal and a 200 whose body does not decode. Neither counts as a deletion, and the
  // messenger must stay open after the first for the second attempt to get the same error.
  for (const char* answer : {"500 -", "200 08ff"}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(ask(std::string("safety-answer /v1/account/delete ") + answer), "ok");
    auto deleted = lib().call<fn::safety_delete_account>(alice.handle);
    ASSERT_TRUE(error_of(deleted).has_value()) << why(deleted);
    EXPECT_EQ(error_of(deleted)->kind, MessengerErrorKind::server);
  }
  EXPECT_EQ(ask("deleted " + alice.account.user_id), "no");
  // Still open, with its data.
  (void)send(alice, bob, "still here");
  EXPECT_TRUE(arrives(bob, "still here"));
}

// Deletion needs the service's answer first. Without a connection it must fail before any local
// data is touched.
TEST_F(Safety, DeletingWhileOfflineFailsAndKeepsEverything) {
  MessengerConfig c = config_of(alice);
  c.server_url = "http://127.0.0.1:9";  // nothing listens there
  ASSERT_NO_FATAL_FAILURE(open(alice, c));
  auto deleted = lib().call<fn::safety_delete_account>(alice.handle);
  ASSERT_TRUE(error_of(deleted).has_value()) << why(deleted);
  EXPECT_EQ(error_of(deleted)->kind, MessengerErrorKind::network);
  EXPECT_EQ(error_of(deleted)->message, "network error: not connected");
  EXPECT_EQ(ask("deleted " + alice.account.user_id), "no");
  // Succeeds only if the messenger is still open, so the failed deletion has not closed it.
  auto stored = lib().call<fn::safety_blocked_contacts>(alice.handle);
  EXPECT_TRUE(stored.has_value()) << why(stored);
}

}  // namespace
}  // namespace orlind::ffi::e2e
