// A second data folder becomes a further device of a registered account through the
// linking calls, approved by the first, with the first one's history when it is asked for;
// both then see what the other sent and read marks,
// a device nobody bound is suspected, and revoking the linked device ends its session.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

// The history transfer's status items posted to one port.
class HistoryStream {
 public:
  HistoryStream() : port_(lib().new_port()) {}
  std::int64_t port() const { return port_; }
  // Reads items until one satisfies `pred`; false when the wait ran out first.
  bool wait_for(const std::function<bool(const HistoryTransferStatus&)>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto frame = lib().take(port_, left);
      if (!frame) return false;
      if (frame->empty() || (*frame)[0] != 0) continue;
      HistoryTransferStatus s;
      wire::Decoder in(frame->data() + 1, frame->size() - 1, frame->size() - 1);
      wire::get(in, s);
      in.end();
      seen_.push_back(s);
      if (pred(s)) return true;
    }
  }
  const std::vector<HistoryTransferStatus>& seen() const { return seen_; }

 private:
  std::int64_t port_;
  std::vector<HistoryTransferStatus> seen_;
};

bool ended(const HistoryTransferStatus& s) {
  return s.stage == HistoryStage::done || s.stage == HistoryStage::failed;
}

struct Device {
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class LinkedDevice_ : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    phone.account = service.devices[0];
    friend_.account = service.devices[1];
    for (Device* d : {&phone, &friend_}) ASSERT_NO_FATAL_FAILURE(open(*d));
  }
  void TearDown() override {
    for (Device* d : {&phone, &friend_, &laptop})
      if (d->handle != 0) lib().release_messenger(std::exchange(d->handle, 0));
  }

  void open(Device& d) {
    MessengerConfig c = service.config_for(d.account, d.dir.path());
    c.server_url = service.http_url;  // the session URL follows from it
    open_messenger(c, d.handle, d.events);
  }

  static auto added(const std::string& id, bool outgoing, const std::string& text) {
    return [=](const MessengerEvent& e) {
      return e.kind == Kind::message_added && e.message_id == id && e.message &&
             e.message->outgoing == outgoing && e.message->text == text;
    };
  }

  static std::string dump(const EventStream& s) {
    std::string out;
    for (const auto& e : s.seen())
      out += " " + std::to_string(static_cast<int>(e.kind)) + ":" + e.message_id.value_or("") +
             (e.message ? "/" + e.message->text : "");
    return out;
  }

  // Links the laptop to the phone's account and opens it; its device id.
  std::uint32_t link_laptop(bool with_history = false) {
    auto session = lib().call<fn::linking_link_start>(std::nullopt, service.http_url,
                                                      std::vector<std::string>{});
    EXPECT_TRUE(session.has_value()) << why(session);
    auto qr = lib().call<fn::LinkSession_qr_text>(*session);
    auto approved = lib().call<fn::history_approve_link_with_history>(phone.handle, *qr,
                                                                      std::string("laptop"), with_history);
    EXPECT_TRUE(approved.has_value()) << why(approved);
    auto linked = lib().call<fn::LinkSession_wait>(*session);
    EXPECT_TRUE(linked.has_value()) << why(linked);
    lib().release_link_session(*session);
    if (!linked) return 0;
    laptop.account = ServiceDevice{linked->phone, linked->user_id, linked->device_token,
                                   linked->device_id};
    open(laptop);
    for (const Device* d : {&phone, &laptop, &friend_}) {
      const auto keys =
          service.ask("keys " + d->account.user_id + " " + std::to_string(d->account.device_id));
      EXPECT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
    return linked->device_id;
  }

  // Another device of the phone's account that no link approved, as a sign-in with the number
  // makes one, opened with its keys published.
  void add_unlinked(Device& d) {
    const auto line = service.ask("add " + phone.account.phone);
    ASSERT_TRUE(line && line->starts_with("device ")) << line.value_or("no answer");
    std::istringstream words(*line);
    std::string tag;
    words >> tag >> d.account.phone >> d.account.user_id >> d.account.device_id >> d.account.token;
    ASSERT_NO_FATAL_FAILURE(open(d));
    const auto keys =
        service.ask("keys " + d.account.user_id + " " + std::to_string(d.account.device_id));
    ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
  }

  ServiceProcess service{{"+15550005001", "+15550005002"}};
  Device phone, friend_, laptop;
};

TEST_F(LinkedDevice_, LinkedByTheAccountsDeviceOpensAndIsRevoked) {
  // The new device asks for a link; the phone approves the code it shows.
  auto session = lib().call<fn::linking_link_start>(std::nullopt, service.http_url,
                                                    std::vector<std::string>{});
  ASSERT_TRUE(session.has_value()) << why(session);
  auto qr = lib().call<fn::LinkSession_qr_text>(*session);
  ASSERT_TRUE(qr.has_value());
  EXPECT_TRUE(qr->starts_with("orlind://link?id="));
  EXPECT_GT(lib().call<fn::LinkSession_expires_at_ms>(*session).value_or(0), 0);

  auto approved = lib().call<fn::Messenger_approve_link>(phone.handle, *qr, std::string(" laptop "));
  ASSERT_TRUE(approved.has_value()) << why(approved);
  auto linked = lib().call<fn::LinkSession_wait>(*session);
  ASSERT_TRUE(linked.has_value()) << why(linked);
  lib().release_link_session(*session);
  EXPECT_EQ(linked->device_id, *approved);
  EXPECT_EQ(linked->user_id, phone.account.user_id);
  EXPECT_EQ(linked->phone, phone.account.phone);
  EXPECT_EQ(linked->provision.user_id, phone.account.user_id);

  // A used code is not approved twice.
  auto again = lib().call<fn::Messenger_approve_link>(phone.handle, *qr, std::string("again"));
  ASSERT_FALSE(again.has_value());
  ASSERT_TRUE(again.error().error.has_value()) << again.error().panic;
  EXPECT_EQ(again.error().error->message, "the link request expired");
  auto bad = lib().call<fn::Messenger_approve_link>(phone.handle, std::string("orlind://link?id=AA"),
                                                    std::string("x"));
  ASSERT_FALSE(bad.has_value());
  ASSERT_TRUE(bad.error().error.has_value());
  EXPECT_EQ(bad.error().error->message, "not a valid link QR code");

  // The laptop opens under the new credentials, with the account the link kept for it.
  laptop.account = ServiceDevice{linked->phone, linked->user_id, linked->device_token,
                                 linked->device_id};
  ASSERT_NO_FATAL_FAILURE(open(laptop));
  for (const Device* d : {&phone, &laptop, &friend_}) {
    const auto keys =
        service.ask("keys " + d->account.user_id + " " + std::to_string(d->account.device_id));
    ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
  }

  // The phone revokes the laptop: its session ends and it is signed out.
  auto left = lib().call<fn::Messenger_revoke_device>(phone.handle, linked->device_id);
  ASSERT_TRUE(left.has_value()) << why(left);
  for (const auto& d : *left) EXPECT_NE(d.device_id, linked->device_id);
  EXPECT_TRUE(laptop.events->wait_for([](const MessengerEvent& e) {
    return e.kind == Kind::logged_out || (e.kind == Kind::connection_changed && !e.connected);
  }));
  // The revoked device's token approves nothing any more, and it is told it is signed out.
  auto refused = lib().call<fn::Messenger_approve_link>(laptop.handle, *qr, std::string("x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(laptop.events->wait_for([](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  EXPECT_TRUE(lib().call<fn::Messenger_is_logged_out>(laptop.handle).value_or(false));
}

TEST_F(LinkedDevice_, BothOwnDevicesSeeWhatTheOtherSent) {
  ASSERT_NO_FATAL_FAILURE(link_laptop());
  // What the phone sends, the laptop sees as its own; what the laptop sends, the phone does.
  const std::string to_friend = friend_.account.user_id;
  auto from_phone = lib().call<fn::Messenger_send_text>(phone.handle, to_friend,
                                                        std::string("from the phone"),
                                                        std::optional<std::string>{});
  ASSERT_TRUE(from_phone.has_value()) << why(from_phone);
  ASSERT_TRUE(friend_.events->wait_for(added(from_phone->id, false, "from the phone")));
  ASSERT_TRUE(laptop.events->wait_for(added(from_phone->id, true, "from the phone"))) << dump(*laptop.events);

  auto from_laptop = lib().call<fn::Messenger_send_text>(laptop.handle, to_friend,
                                                         std::string("from the laptop"),
                                                         std::optional<std::string>{});
  ASSERT_TRUE(from_laptop.has_value()) << why(from_laptop);
  ASSERT_TRUE(friend_.events->wait_for(added(from_laptop->id, false, "from the laptop")));
  ASSERT_TRUE(phone.events->wait_for(added(from_laptop->id, true, "from the laptop"))) << dump(*phone.events);


  // What the friend sends reaches both; the phone reads it, and the laptop hears of it.
  auto to_us = lib().call<fn::Messenger_send_text>(friend_.handle, phone.account.user_id,
                                                   std::string("to both of you"),
                                                   std::optional<std::string>{});
  ASSERT_TRUE(to_us.has_value()) << why(to_us);
  ASSERT_TRUE(phone.events->wait_for(added(to_us->id, false, "to both of you")));
  ASSERT_TRUE(laptop.events->wait_for(added(to_us->id, false, "to both of you"))) << dump(*laptop.events);
  auto read = lib().call<fn::Messenger_mark_read>(phone.handle, to_friend);
  ASSERT_TRUE(read.has_value()) << why(read);
  EXPECT_TRUE(laptop.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::chat_read && e.chat_id == to_friend;
  })) << dump(*laptop.events);
}

TEST_F(LinkedDevice_, ApprovedWithHistoryTheNewDeviceHasTheEarlierChats) {
  // The phone's chat with the friend before there is a laptop.
  for (const Device* d : {&phone, &friend_}) {
    const auto keys =
        service.ask("keys " + d->account.user_id + " " + std::to_string(d->account.device_id));
    ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
  }
  const std::string to_friend = friend_.account.user_id;
  auto before = lib().call<fn::Messenger_send_text>(phone.handle, to_friend, std::string("before the link"),
                                                    std::optional<std::string>{});
  ASSERT_TRUE(before.has_value()) << why(before);
  ASSERT_TRUE(friend_.events->wait_for(added(before->id, false, "before the link")));
  auto answer = lib().call<fn::Messenger_send_text>(friend_.handle, phone.account.user_id,
                                                    std::string("an earlier answer"),
                                                    std::optional<std::string>{});
  ASSERT_TRUE(answer.has_value()) << why(answer);
  ASSERT_TRUE(phone.events->wait_for(added(answer->id, false, "an earlier answer")));

  HistoryStream sending;
  ASSERT_TRUE(lib().call<fn::history_history_events>(phone.handle, std::to_string(sending.port())));
  ASSERT_NE(link_laptop(true), 0u);
  ASSERT_TRUE(sending.wait_for(ended));
  EXPECT_EQ(sending.seen().back().direction, HistoryDirection::send);
  EXPECT_EQ(sending.seen().back().stage, HistoryStage::done) << sending.seen().back().error.value_or("");
  EXPECT_EQ(sending.seen().back().messages, 2u);

  // The laptop's transfer may have ended before its stream exists: its state says so.
  HistoryStream receiving;
  ASSERT_TRUE(lib().call<fn::history_history_events>(laptop.handle, std::to_string(receiving.port())));
  auto now = lib().call<fn::history_history_transfer_status>(laptop.handle);
  ASSERT_TRUE(now.has_value()) << why(now);
  ASSERT_TRUE(now->has_value());
  if (!ended(**now)) {
    ASSERT_TRUE(receiving.wait_for(ended));
    now = std::optional(receiving.seen().back());
  }
  EXPECT_EQ((*now)->direction, HistoryDirection::receive);
  EXPECT_EQ((*now)->stage, HistoryStage::done) << (*now)->error.value_or("");
  EXPECT_EQ((*now)->progress, 1.0);

  auto chat = lib().call<fn::Messenger_list_messages>(laptop.handle, to_friend, std::optional<std::string>{}, 50u);
  ASSERT_TRUE(chat.has_value()) << why(chat);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& m : *chat) got.emplace_back(m.text, m.outgoing);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"an earlier answer", false}, {"before the link", true}}));

  // From then on each own device sees what the other sends.
  auto from_laptop = lib().call<fn::Messenger_send_text>(laptop.handle, to_friend, std::string("after the link"),
                                                         std::optional<std::string>{});
  ASSERT_TRUE(from_laptop.has_value()) << why(from_laptop);
  ASSERT_TRUE(phone.events->wait_for(added(from_laptop->id, true, "after the link"))) << dump(*phone.events);
  auto from_phone = lib().call<fn::Messenger_send_text>(phone.handle, to_friend, std::string("and from the phone"),
                                                        std::optional<std::string>{});
  ASSERT_TRUE(from_phone.has_value()) << why(from_phone);
  ASSERT_TRUE(laptop.events->wait_for(added(from_phone->id, true, "and from the phone"))) << dump(*laptop.events);

  // A finished transfer is cleared on request.
  ASSERT_TRUE(lib().call<fn::history_dismiss_history_transfer>(laptop.handle));
  auto cleared = lib().call<fn::history_history_transfer_status>(laptop.handle);
  ASSERT_TRUE(cleared.has_value()) << why(cleared);
  EXPECT_FALSE(cleared->has_value());
}

TEST_F(LinkedDevice_, AFailedApprovalWithHistoryLeavesNothingBehind) {
  auto session = lib().call<fn::linking_link_start>(std::nullopt, service.http_url,
                                                    std::vector<std::string>{});
  ASSERT_TRUE(session.has_value()) << why(session);
  auto qr = lib().call<fn::LinkSession_qr_text>(*session);
  ASSERT_TRUE(qr.has_value());
  lib().release_link_session(*session);
  // The same keys under a link id the service never issued.
  std::string unknown = *qr;
  const auto id_at = unknown.find("id=") + 3;
  unknown.replace(id_at, 22, "AAAAAAAAAAAAAAAAAAAAAA");
  const auto blobs = service.ask("blobs");
  ASSERT_TRUE(blobs && blobs->starts_with("blobs ")) << blobs.value_or("no answer");

  auto refused = lib().call<fn::history_approve_link_with_history>(phone.handle, unknown,
                                                                   std::string("laptop"), true);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().error.has_value()) << refused.error().panic;
  EXPECT_EQ(refused.error().error->message, "the link request expired");
  // No work file, no job and no upload slot stay.
  EXPECT_EQ(service.ask("blobs"), blobs);
  for (const auto& e : std::filesystem::recursive_directory_iterator(phone.dir.path()))
    EXPECT_EQ(e.path().filename().string().find("-history-"), std::string::npos) << e.path();
  auto status = lib().call<fn::history_history_transfer_status>(phone.handle);
  ASSERT_TRUE(status.has_value()) << why(status);
  EXPECT_FALSE(status->has_value());
}

TEST_F(LinkedDevice_, ADeviceAddedBehindTheAccountsBackIsSuspected) {
  const std::uint32_t laptop_id = link_laptop();
  // While the phone watches the account after the approval, another device appears on the
  // account that nobody bound.
  const auto line = service.ask("add " + phone.account.phone);
  ASSERT_TRUE(line && line->starts_with("device ")) << line.value_or("no answer");
  std::istringstream words(*line);
  std::string tag;
  Device intruder;
  words >> tag >> intruder.account.phone >> intruder.account.user_id >> intruder.account.device_id >>
      intruder.account.token;
  ASSERT_NO_FATAL_FAILURE(open(intruder));

  auto suspected = [&] {
    auto report = lib().call<fn::Messenger_own_device_trust>(phone.handle);
    if (!report) return false;
    return std::any_of(report->begin(), report->end(), [&](const OwnDeviceTrust& t) {
      return t.device_id == intruder.account.device_id && t.suspected && !t.trusted;
    });
  };
  ASSERT_TRUE(phone.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::own_devices_changed && suspected();
  })) << dump(*phone.events);
  auto report = lib().call<fn::Messenger_own_device_trust>(phone.handle);
  ASSERT_TRUE(report.has_value()) << why(report);
  for (const auto& t : *report) {
    if (t.device_id == laptop_id) {
      EXPECT_TRUE(t.trusted);
      EXPECT_FALSE(t.suspected);
    }
  }
  // A flagged device is not bound by the person's decision.
  auto confirmed = lib().call<fn::Messenger_confirm_own_device>(phone.handle, intruder.account.device_id);
  ASSERT_TRUE(confirmed.has_value()) << why(confirmed);
  EXPECT_FALSE(*confirmed);
  EXPECT_TRUE(suspected());
  lib().release_messenger(std::exchange(intruder.handle, 0));
}

TEST_F(LinkedDevice_, ACopyForAnUnboundDeviceWaitsUntilTheDeviceIsBound) {
  // A device of the account that no link approved: the signed list does not bind it.
  Device tablet;
  ASSERT_NO_FATAL_FAILURE(add_unlinked(tablet));

  // What the phone sends meanwhile is kept back for the tablet...
  auto sent = lib().call<fn::Messenger_send_text>(phone.handle, friend_.account.user_id,
                                                  std::string("kept for the tablet"),
                                                  std::optional<std::string>{});
  ASSERT_TRUE(sent.has_value()) << why(sent);
  ASSERT_TRUE(friend_.events->wait_for(added(sent->id, false, "kept for the tablet")));
  auto report = lib().call<fn::Messenger_own_device_trust>(phone.handle);
  ASSERT_TRUE(report.has_value()) << why(report);
  EXPECT_TRUE(std::any_of(report->begin(), report->end(), [&](const OwnDeviceTrust& t) {
    return t.device_id == tablet.account.device_id && !t.trusted;
  }));

  // ...and goes to it once the person binds the tablet on the phone. The tablet holds no
  // list of its own yet, so the phone's list does not bind the phone there: the service
  // alone says the phone is on the account. What the phone sent waits on the tablet too.
  auto bound = lib().call<fn::Messenger_confirm_own_device>(phone.handle, tablet.account.device_id);
  ASSERT_TRUE(bound.has_value()) << why(bound);
  EXPECT_TRUE(*bound);

  // Once the person binds the phone on the tablet as well, it shows there, real content.
  // (The tablet has read the account's devices once it has sent something itself.)
  auto own = lib().call<fn::Messenger_send_text>(tablet.handle, friend_.account.user_id,
                                                 std::string("from the tablet"),
                                                 std::optional<std::string>{});
  ASSERT_TRUE(own.has_value()) << why(own);
  ASSERT_TRUE(friend_.events->wait_for(added(own->id, false, "from the tablet")));
  auto back = lib().call<fn::Messenger_confirm_own_device>(tablet.handle, phone.account.device_id);
  ASSERT_TRUE(back.has_value()) << why(back);
  EXPECT_TRUE(*back);
  EXPECT_TRUE(tablet.events->wait_for(added(sent->id, true, "kept for the tablet")))
      << dump(*tablet.events);
  lib().release_messenger(std::exchange(tablet.handle, 0));
}

// A computer signed in with the account's number holds no list of its own: "It's me" on the
// first device sends it copies, and it shows them once the person confirms the first device on
// it too, from the line its own chat gives that device.
TEST_F(LinkedDevice_, ANumberSignedInComputerShowsTheFirstsMessagesOnceEachConfirmedTheOther) {
  Device computer;
  ASSERT_NO_FATAL_FAILURE(add_unlinked(computer));
  auto trust_of = [&](const Device& at, std::uint32_t device) -> std::optional<OwnDeviceTrust> {
    auto report = lib().call<fn::Messenger_own_device_trust>(at.handle);
    if (!report) return std::nullopt;
    for (const auto& t : *report)
      if (t.device_id == device) return t;
    return std::nullopt;
  };
  // Told by an own-devices event, as the line's buttons are.
  auto listed = [&](const Device& at, std::uint32_t device) {
    return at.events->wait_for([&](const MessengerEvent& e) {
      if (e.kind != Kind::own_devices_changed) return false;
      auto t = trust_of(at, device);
      return t && !t->trusted && !t->suspected;
    });
  };
  ASSERT_TRUE(listed(phone, computer.account.device_id)) << dump(*phone.events);

  auto bound =
      lib().call<fn::Messenger_confirm_own_device>(phone.handle, computer.account.device_id);
  ASSERT_TRUE(bound.has_value()) << why(bound);
  EXPECT_TRUE(*bound);
  auto sent = lib().call<fn::Messenger_send_text>(phone.handle, friend_.account.user_id,
                                                  std::string("written after It's me"),
                                                  std::optional<std::string>{});
  ASSERT_TRUE(sent.has_value()) << why(sent);
  ASSERT_TRUE(friend_.events->wait_for(added(sent->id, false, "written after It's me")));
  // The friend's answer comes behind that copy, and shows; the copy of a device this computer
  // did not confirm waits.
  auto answer =
      lib().call<fn::Messenger_send_text>(friend_.handle, phone.account.user_id,
                                          std::string("an answer"), std::optional<std::string>{});
  ASSERT_TRUE(answer.has_value()) << why(answer);
  ASSERT_TRUE(computer.events->wait_for(added(answer->id, false, "an answer")))
      << dump(*computer.events);
  auto page = lib().call<fn::Messenger_list_messages>(computer.handle, friend_.account.user_id,
                                                      std::optional<std::string>{}, 50u);
  ASSERT_TRUE(page.has_value()) << why(page);
  EXPECT_TRUE(std::none_of(page->begin(), page->end(),
                           [&](const ChatMessage& m) { return m.id == sent->id; }));

  // The computer lists the first device as one to confirm, and confirming it there shows
  // what the first one wrote.
  ASSERT_TRUE(listed(computer, phone.account.device_id)) << dump(*computer.events);
  auto back =
      lib().call<fn::Messenger_confirm_own_device>(computer.handle, phone.account.device_id);
  ASSERT_TRUE(back.has_value()) << why(back);
  EXPECT_TRUE(*back);
  EXPECT_TRUE(computer.events->wait_for(added(sent->id, true, "written after It's me")))
      << dump(*computer.events);
  auto next = lib().call<fn::Messenger_send_text>(phone.handle, friend_.account.user_id,
                                                  std::string("and the next one"),
                                                  std::optional<std::string>{});
  ASSERT_TRUE(next.has_value()) << why(next);
  EXPECT_TRUE(computer.events->wait_for(added(next->id, true, "and the next one")))
      << dump(*computer.events);
  lib().release_messenger(std::exchange(computer.handle, 0));
}

}  // namespace
}  // namespace orlind::ffi::e2e
