// The own profile, handles, the contact list and a peer's safety number through the
// product library against the test service, with two accounts that message each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;

// Drives two accounts' messengers through the library's call interface and checks the returned
// values, the exact error texts and the events that follow. The fixture starts one service
// process, hands its two devices to Alice and Bob, and leaves opening the messengers to the tests,
// because handle calls and messaging need different server addresses. A test either opens both
// directly or goes through the exchange, which also makes each side learn the other's device. A
// handle of zero marks a messenger that is not open, and teardown releases the others. Helpers
// stop at their own fatal assertion, so callers wrap them to stop the test too.
struct Device {
  ServiceDevice account;
  // Each device has its own directory, so the two messengers share no files and meet only through
  // the service.
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

// The interface error of a failed call, or a kind no call answers with its text.
template <typename R>
std::pair<MessengerErrorKind, std::string> failure(const R& r) {
  // A call that succeeded, or failed without an interface error, becomes this fixed pair. A test
  // that expects a refusal then fails on the comparison instead of reading an error that is not
  // there.
  if (r || !r.error().error) return {MessengerErrorKind::closed, "no interface error"};
  return {r.error().error->kind, r.error().error->message};
}

// Builds a byte string that starts like a JPEG, FF D8 FF, and is filled with 0x11. It is no
// decodable picture, so it serves only where the start and the length are checked. The loop also
// stops at the size, so a length under three writes nothing past the end.
wire::Bytes jpeg(std::size_t size) {
  wire::Bytes b(size, 0x11);
  for (std::size_t i = 0; i < 3 && i < size; ++i) b[i] = i == 1 ? 0xD8 : 0xFF;
  return b;
}

class ProfilesAndTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    // The count is asserted before the two devices are indexed below.
    ASSERT_EQ(service.devices.size(), 2u);
    alice.account = service.devices[0];
    bob.account = service.devices[1];
  }
  void TearDown() override {
    // Zeroing the handle while passing it on keeps a released messenger from being released twice.
    // This runs after a failed test too, when perhaps only one of the two was opened.
    for (Device* d : {&alice, &bob})
      if (d->handle != 0) lib().release_messenger(std::exchange(d->handle, 0));
  }

  // The handle calls go to the service's plain HTTP address; messaging runs on its
  // WebSocket address.
  void open_both(bool http) {
    for (Device* d : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*d, http));
  }
  void open(Device& d, bool http) {
    MessengerConfig c = service.config_for(d.account, d.dir.path());
    // Without this the address from the service's own configuration stays in place, which is the
    // one messaging uses.
    if (http) c.server_url = service.http_url;
    open_messenger(c, d.handle, d.events, false);
  }

  // Alice writes to bob and bob answers, so that each holds the other's device.
  void exchange() {
    ASSERT_NO_FATAL_FAILURE(open_both(false));
    // Both sides are connected before any keys are asked for or any text is sent.
    ASSERT_TRUE(wait_connected(alice.handle, *alice.events));
    ASSERT_TRUE(wait_connected(bob.handle, *bob.events));
    // Both accounts' keys are on the service before either looks for the other's devices.
    for (const Device* d : {&alice, &bob}) {
      // The service answers with a line that starts with "keys " once it holds them for this
      // device. On failure the assertion prints the answer it gave instead, or "no answer" when
      // there was none.
      const auto keys = service.ask("keys " + d->account.user_id + " " +
                                    std::to_string(d->account.device_id));
      ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
    // The two directions run one after the other: Bob writes only after Alice's text has shown up
    // at his side, so his message really is a reply.
    for (auto [from, to] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
      auto sent = lib().call<fn::Messenger_send_text>(from->handle, to->account.user_id,
                                                      std::string("hi"),
                                                      std::optional<std::string>{});
      ASSERT_TRUE(sent.has_value()) << why(sent);
      // The wait is on the receiver, where the chat with a single person carries the sender's user
      // id. The text is not compared, since any message from the other side serves the purpose.
      ASSERT_TRUE(to->events->wait_for([&](const MessengerEvent& e) {
        return e.kind == Kind::message_added && e.chat_id == from->account.user_id;
      }));
    }
  }

  // One account per phone number. Declared before the devices, the service is destroyed after
  // them, so it outlives their event streams and directories.
  ServiceProcess service{{"+15550007001", "+15550007002"}};
  Device alice, bob;
};

// The order matters: every refusal is tried before the first successful save, so that "no profile
// yet" can still be checked after them.
TEST_F(ProfilesAndTrust, OwnProfileIsCheckedCleanedAndKept) {
  ASSERT_NO_FATAL_FAILURE(open_both(false));
  auto none = lib().call<fn::Messenger_my_profile>(alice.handle);
  ASSERT_TRUE(none.has_value()) << why(none);
  EXPECT_FALSE(none->has_value());
  // The about text hangs on a profile name, so this has to run while Alice has none.
  EXPECT_EQ(failure(lib().call<fn::Messenger_set_my_about>(alice.handle, std::string("hello"))),
            std::pair(MessengerErrorKind::invalid,
                      std::string("invalid argument: set a profile name first")));

  // Short enough to pass the size limit, so only its leading bytes can be the reason for the
  // refusal.
  wire::Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A};
  const std::string bad_avatar = "invalid argument: avatar must be a JPEG of at most 48 KiB";
  struct Refused {
    std::string name;
    std::optional<wire::Bytes> avatar;
    std::string message;
  };
  // The avatar limits are probed from both ends: three bytes are nothing but the JPEG start and
  // are too few, and 49,153 is 48 times 1024 plus one. The second row pairs an empty name with a
  // small JPEG, so the name alone decides it.
  for (const Refused& r : std::vector<Refused>{
           {" \t\n ", std::nullopt, "invalid argument: name is empty"},
           {"", jpeg(10), "invalid argument: name is empty"},
           {"Alice", jpeg(3), bad_avatar},
           {"Alice", jpeg(49'153), bad_avatar},
           {"Alice", png, bad_avatar},
       }) {
    auto set = lib().call<fn::Messenger_set_my_profile>(alice.handle,
                                                       Profile{.name = r.name, .avatar = r.avatar});
    EXPECT_EQ(failure(set), std::pair(MessengerErrorKind::invalid, r.message)) << r.name;
  }
  // A refused call must not leave half a profile behind, such as a valid name whose picture was
  // turned down.
  auto still_none = lib().call<fn::Messenger_my_profile>(alice.handle);
  ASSERT_TRUE(still_none.has_value());
  EXPECT_FALSE(still_none->has_value());

  // Trimmed, then cut to 64 characters, each "é" counting once.
  std::string long_name = "  ";
  // "é" takes two bytes in UTF-8, so this is two spaces and 140 bytes, and the expected name is 64
  // letters in 128 bytes. Cutting before trimming would spend two of the 64 places on the spaces
  // and leave 62 letters; cutting by bytes would leave 32 at most.
  for (int i = 0; i < 70; ++i) long_name += "\xC3\xA9";
  std::string kept;
  for (int i = 0; i < 64; ++i) kept += "\xC3\xA9";
  // The picture is exactly 48 KiB, the largest accepted size, one byte below the one refused
  // above.
  auto set = lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = long_name, .avatar = jpeg(49'152)});
  ASSERT_TRUE(set.has_value()) << why(set);
  auto mine = lib().call<fn::Messenger_my_profile>(alice.handle);
  ASSERT_TRUE(mine.has_value() && mine->has_value()) << why(mine);
  EXPECT_EQ((*mine)->name, kept);
  EXPECT_EQ((*mine)->avatar, jpeg(49'152));

  // An empty avatar removes it; the about text is one line and leaves the name alone.
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = "Alice", .avatar = wire::Bytes{}}));
  // The ends are trimmed and the inner run of spaces and line breaks becomes one space, which
  // gives "likes tea".
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_about>(alice.handle,
                                                     std::string("  likes \n\n tea  ")));
  mine = lib().call<fn::Messenger_my_profile>(alice.handle);
  ASSERT_TRUE(mine.has_value() && mine->has_value());
  EXPECT_EQ((*mine)->name, "Alice");
  EXPECT_FALSE((*mine)->avatar.has_value());
  // An absent user id asks for the own profile.
  auto view = lib().call<fn::Messenger_user_profile>(alice.handle, std::optional<std::string>());
  ASSERT_TRUE(view.has_value()) << why(view);
  EXPECT_EQ(view->about, "likes tea");
  const std::int64_t at = view->profile_at_ms;

  // The same name again saves nothing; a new one gets a later profile time.
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = " Alice ", .avatar = std::nullopt}));
  view = lib().call<fn::Messenger_user_profile>(alice.handle, std::optional<std::string>());
  ASSERT_TRUE(view.has_value());
  // " Alice " trims to the stored name and there is no picture to change, so an unchanged time
  // shows that nothing was saved.
  EXPECT_EQ(view->profile_at_ms, at);
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = "Alicia", .avatar = std::nullopt}));
  view = lib().call<fn::Messenger_user_profile>(alice.handle, std::optional<std::string>());
  ASSERT_TRUE(view.has_value());
  // The comparison is strict: a changed profile may not share its time with the one before,
  // however quickly the two saves follow each other.
  EXPECT_GT(view->profile_at_ms, at);
  EXPECT_EQ(view->about, "likes tea");
}

TEST_F(ProfilesAndTrust, HandlesAreSetFoundAndRefusedByTheService) {
  ASSERT_NO_FATAL_FAILURE(open_both(true));
  // Having no handle is reported as an empty text, not as an error.
  auto empty = lib().call<fn::Messenger_my_handle>(alice.handle);
  ASSERT_TRUE(empty.has_value()) << why(empty);
  EXPECT_EQ(*empty, "");

  auto set = lib().call<fn::Messenger_set_handle>(alice.handle, std::string("Alice_7"));
  ASSERT_TRUE(set.has_value()) << why(set);
  EXPECT_TRUE(set->ok);
  EXPECT_EQ(set->reason, "");
  auto mine = lib().call<fn::Messenger_my_handle>(alice.handle);
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(*mine, "Alice_7");

  // Lookup ignores case, while the answer carries the handle as its owner wrote it.
  auto found = lib().call<fn::Messenger_lookup_handle>(bob.handle, std::string("ALICE_7"));
  ASSERT_TRUE(found.has_value()) << why(found);
  // Two layers are checked: the outer value says that the call worked, the inner one that somebody
  // holds the handle.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->user_id, alice.account.user_id);
  EXPECT_EQ((*found)->handle, "Alice_7");
  EXPECT_FALSE((*found)->is_bot);

  // Texts the service refuses, or knows no holder of, pass through unchanged and change
  // nothing: a taken handle, and texts that would be unsafe anywhere else.
  for (const std::string hostile : {std::string("alice_7"), std::string("x'; DROP TABLE--"),
                                    std::string("../../etc"), std::string("a\0b", 3)}) {
    // A refusal is a successful call with ok set to false and a reason, not a call error. The
    // first text differs from Alice's handle only in case, so it counts as taken. The last is
    // built with an explicit length of three, because a plain literal would end at its zero byte
    // and send just "a".
    auto taken = lib().call<fn::Messenger_set_handle>(bob.handle, hostile);
    ASSERT_TRUE(taken.has_value()) << why(taken);
    EXPECT_FALSE(taken->ok) << hostile;
    EXPECT_FALSE(taken->reason.empty());
    auto check = lib().call<fn::Messenger_check_handle>(bob.handle, hostile);
    ASSERT_TRUE(check.has_value()) << why(check);
    EXPECT_FALSE(check->ok);
    EXPECT_EQ(check->next_change_unix, 0);
  }
  auto nobody = lib().call<fn::Messenger_lookup_handle>(bob.handle, std::string("nobody_here"));
  ASSERT_TRUE(nobody.has_value()) << why(nobody);
  EXPECT_FALSE(nobody->has_value());
  // After all the refusals Bob still has no handle, so none of them was stored in part.
  auto bobs = lib().call<fn::Messenger_my_handle>(bob.handle);
  ASSERT_TRUE(bobs.has_value());
  EXPECT_EQ(*bobs, "");

  // The discovery setting as the service keeps it, per account.
  auto hidden = lib().call<fn::Messenger_phone_hidden>(alice.handle);
  ASSERT_TRUE(hidden.has_value()) << why(hidden);
  EXPECT_FALSE(*hidden);
  // Both directions of the switch are covered, and the last value is true, so the read below
  // differs from the initial false and cannot pass on an unchanged setting.
  for (bool want : {true, false, true}) {
    auto set_hidden = lib().call<fn::Messenger_set_phone_hidden>(alice.handle, want);
    ASSERT_TRUE(set_hidden.has_value()) << why(set_hidden);
    EXPECT_EQ(*set_hidden, want);
  }
  hidden = lib().call<fn::Messenger_phone_hidden>(alice.handle);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(*hidden);
  // Bob's setting is still off, so Alice's change reached her account alone.
  hidden = lib().call<fn::Messenger_phone_hidden>(bob.handle);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_FALSE(*hidden);
}

TEST_F(ProfilesAndTrust, AProvisionFillsOnlyWhatContactsLack) {
  ASSERT_NO_FATAL_FAILURE(open_both(true));
  const std::string& own = alice.account.user_id;
  auto hint = lib().call<fn::Messenger_restore_profile_hint>(alice.handle);
  ASSERT_TRUE(hint.has_value()) << why(hint);
  EXPECT_FALSE(hint->has_value());

  // This makes Bob a contact with a phone number but no name, the half-filled entry that the
  // import has to complete without overwriting.
  ASSERT_TRUE(lib().call<fn::Messenger_lookup_contacts>(alice.handle,
                                                        std::vector<std::string>{bob.account.phone}));
  using Peers = std::vector<ProvisionPeer>;
  // Each entry tests one rule: Bob comes with a conflicting number, "carol" is new with a blank
  // name and a padded number, and the last two, the own id and an empty id, must not become
  // contacts.
  const Peers peers{
      {.user_id = bob.account.user_id, .name = "Bob B", .phone = "+15550000000"},
      {.user_id = "carol", .name = "  ", .phone = " +15550007777 "},
      {.user_id = own, .name = "me", .phone = "+15550000001"},
      {.user_id = "", .name = "nobody", .phone = "+15550000002"},
  };
  // The same peers under Bob's id are refused as a whole. This runs before the accepted import, so
  // the count of one below, Bob from the lookup, shows that no entry slipped in.
  auto other = lib().call<fn::Messenger_import_provision>(
      alice.handle, LinkProvision{.user_id = bob.account.user_id, .phone_number = "",
                                  .peers = peers, .backup_key = std::nullopt});
  EXPECT_EQ(failure(other),
            std::pair(MessengerErrorKind::invalid,
                      std::string("invalid argument: provision belongs to another account")));
  auto contacts = lib().call<fn::Messenger_list_contacts>(alice.handle);
  ASSERT_TRUE(contacts.has_value());
  EXPECT_EQ(contacts->size(), 1u);

  auto imported = lib().call<fn::Messenger_import_provision>(
      alice.handle, LinkProvision{.user_id = own, .phone_number = "", .peers = peers,
                                  .backup_key = std::nullopt});
  ASSERT_TRUE(imported.has_value()) << why(imported);
  contacts = lib().call<fn::Messenger_list_contacts>(alice.handle);
  ASSERT_TRUE(contacts.has_value());
  // Four entries leave two contacts, Bob and "carol".
  ASSERT_EQ(contacts->size(), 2u);
  auto find = [&](const std::string& id) {
    return *std::ranges::find_if(*contacts, [&](const Contact& c) { return c.user_id == id; });
  };
  // Bob's number came from the lookup and stays; his name was missing and is filled in.
  EXPECT_EQ(find(bob.account.user_id).phone, bob.account.phone);
  EXPECT_EQ(find(bob.account.user_id).name, "Bob B");
  EXPECT_EQ(find("carol").phone, "+15550007777");
  // A blank name is kept as no name at all rather than as an empty text, so it still counts as
  // missing.
  EXPECT_FALSE(find("carol").name.has_value());
}

TEST_F(ProfilesAndTrust, SafetyNumbersMatchAndVerifyOnlyWithTheirDigest) {
  ASSERT_NO_FATAL_FAILURE(exchange());
  const std::string& bob_id = bob.account.user_id;

  auto contacts = lib().call<fn::Messenger_list_contacts>(alice.handle);
  ASSERT_TRUE(contacts.has_value()) << why(contacts);
  // Messaging alone is enough to make Bob a contact; nothing was looked up or imported here. The
  // own account must not appear in the list.
  EXPECT_TRUE(std::ranges::any_of(*contacts, [&](const Contact& c) { return c.user_id == bob_id; }));
  EXPECT_FALSE(std::ranges::any_of(
      *contacts, [&](const Contact& c) { return c.user_id == alice.account.user_id; }));

  // Not a peer: empty, the own id, a group chat id.
  for (const std::string& not_peer :
       {std::string(), alice.account.user_id, std::string("g:") + bob_id}) {
    const auto refused = std::pair(MessengerErrorKind::invalid,
                                   std::string("invalid argument: peer_user_id"));
    EXPECT_EQ(failure(lib().call<fn::Messenger_peer_trust>(alice.handle, not_peer)), refused);
    EXPECT_EQ(failure(lib().call<fn::Messenger_safety_number>(alice.handle, not_peer, false)),
              refused);
    // The digest has the length of a real one, so the refusal can only be about the id.
    EXPECT_EQ(failure(lib().call<fn::Messenger_mark_peer_verified>(alice.handle, not_peer,
                                                                  wire::Bytes(32, 0))),
              refused);
    EXPECT_EQ(failure(lib().call<fn::Messenger_clear_peer_verified>(alice.handle, not_peer)),
              refused);
  }

  // Each side works out the number by itself, and the last argument says not to fetch the device
  // lists first. That is possible because the exchange has already given each the other's device.
  auto ours = lib().call<fn::Messenger_safety_number>(alice.handle, bob_id, false);
  auto theirs = lib().call<fn::Messenger_safety_number>(bob.handle, alice.account.user_id, false);
  ASSERT_TRUE(ours.has_value()) << why(ours);
  ASSERT_TRUE(theirs.has_value()) << why(theirs);
  // The number is twelve groups of five, 60 digits in all.
  ASSERT_EQ(ours->digits.size(), 12u);
  for (const auto& g : ours->digits) EXPECT_EQ(g.size(), 5u);
  // Both people must see the same digits, so the result may not depend on which side asks.
  EXPECT_EQ(ours->digits, theirs->digits);
  EXPECT_EQ(ours->fingerprint, theirs->fingerprint);
  EXPECT_EQ(ours->fingerprint.size(), 32u);
  EXPECT_EQ(ours->peer_devices, 1u);
  EXPECT_TRUE(ours->available);
  EXPECT_EQ(ours->state, VerifiedState::unverified);

  // A digest of the wrong length or value verifies nothing.
  wire::Bytes short_digest(ours->fingerprint.begin(), ours->fingerprint.end() - 1);
  wire::Bytes other = ours->fingerprint;
  // Flipping a single bit keeps the length right, so only a comparison of the content can turn
  // this digest down.
  other[0] ^= 1;
  for (const wire::Bytes& wrong : {wire::Bytes{}, short_digest, other}) {
    auto marked = lib().call<fn::Messenger_mark_peer_verified>(alice.handle, bob_id, wrong);
    // A digest that does not match is answered with false, not with an error as for an id that is
    // no peer.
    ASSERT_TRUE(marked.has_value()) << why(marked);
    EXPECT_FALSE(*marked);
  }
  auto trust = lib().call<fn::Messenger_peer_trust>(alice.handle, bob_id);
  ASSERT_TRUE(trust.has_value()) << why(trust);
  EXPECT_EQ(*trust, VerifiedState::unverified);

  // Marking takes the digest of the number that was shown, which ties the confirmation to exactly
  // what the user compared.
  auto marked = lib().call<fn::Messenger_mark_peer_verified>(alice.handle, bob_id,
                                                            ours->fingerprint);
  ASSERT_TRUE(marked.has_value()) << why(marked);
  EXPECT_TRUE(*marked);
  trust = lib().call<fn::Messenger_peer_trust>(alice.handle, bob_id);
  ASSERT_TRUE(trust.has_value());
  EXPECT_EQ(*trust, VerifiedState::verified);
  auto again = lib().call<fn::Messenger_safety_number>(alice.handle, bob_id, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->state, VerifiedState::verified);

  // Fetching both device lists first changes nothing here but says the number is fresh.
  auto fresh = lib().call<fn::Messenger_safety_number>(alice.handle, bob_id, true);
  ASSERT_TRUE(fresh.has_value()) << why(fresh);
  EXPECT_TRUE(fresh->fresh);
  // The earlier result was asked for without fetching, so the pair shows that the flag follows the
  // argument, while the fingerprint stays the same.
  EXPECT_FALSE(again->fresh);
  EXPECT_EQ(fresh->fingerprint, ours->fingerprint);

  ASSERT_TRUE(lib().call<fn::Messenger_clear_peer_verified>(alice.handle, bob_id));
  trust = lib().call<fn::Messenger_peer_trust>(alice.handle, bob_id);
  ASSERT_TRUE(trust.has_value());
  EXPECT_EQ(*trust, VerifiedState::unverified);
}

TEST_F(ProfilesAndTrust, ANameAndPictureChosenForAContactShowInTheList) {
  ASSERT_NO_FATAL_FAILURE(exchange());
  const std::string& bob_id = bob.account.user_id;
  // Gives nothing both when the call fails and when Bob is not listed. The failure is recorded
  // with a non-fatal check, because a fatal assertion cannot return from a function that returns a
  // value.
  auto bob_in_list = [&]() -> std::optional<Contact> {
    auto contacts = lib().call<fn::Messenger_list_contacts>(alice.handle);
    EXPECT_TRUE(contacts.has_value()) << why(contacts);
    if (!contacts) return std::nullopt;
    auto it = std::ranges::find_if(*contacts, [&](const Contact& c) { return c.user_id == bob_id; });
    if (it == contacts->end()) return std::nullopt;
    return *it;
  };

  ASSERT_TRUE(lib().call<fn::Messenger_set_peer_name>(alice.handle, bob_id,
                                                      std::optional<std::string>("  Bobby ")));
  // The id is padded on purpose: it must be trimmed before it is matched, or the picture would not
  // reach Bob's entry.
  ASSERT_TRUE(lib().call<fn::Messenger_set_peer_avatar>(alice.handle, " " + bob_id + " ",
                                                        std::optional<wire::Bytes>(jpeg(64))));
  auto shown = bob_in_list();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->name, "Bobby");
  EXPECT_EQ(shown->avatar, jpeg(64));
  // The choices must show in the single profile view as well as in the list.
  auto view = lib().call<fn::Messenger_user_profile>(alice.handle, std::optional<std::string>(bob_id));
  ASSERT_TRUE(view.has_value()) << why(view);
  EXPECT_EQ(view->name, "Bobby");
  EXPECT_EQ(view->avatar, jpeg(64));
  EXPECT_TRUE(view->my_avatar);
  EXPECT_TRUE(view->has_my_avatar);

  // The own view, however it is asked for.
  ASSERT_TRUE(lib().call<fn::Messenger_set_my_profile>(
      alice.handle, Profile{.name = "Alice", .avatar = std::nullopt}));
  // No id, a blank one and the own id must all lead to the same view.
  for (const auto& id : {std::optional<std::string>(), std::optional<std::string>(" "),
                         std::optional<std::string>(alice.account.user_id)}) {
    auto mine = lib().call<fn::Messenger_user_profile>(alice.handle, id);
    ASSERT_TRUE(mine.has_value()) << why(mine);
    EXPECT_EQ(mine->user_id, alice.account.user_id);
    EXPECT_EQ(mine->name, "Alice");
    EXPECT_EQ(mine->phone, alice.account.phone);
    // The time is above zero only because the profile was saved just before the loop.
    EXPECT_GT(mine->profile_at_ms, 0);
    EXPECT_FALSE(mine->my_avatar);
    EXPECT_FALSE(mine->has_my_avatar);
  }
  EXPECT_EQ(failure(lib().call<fn::Messenger_user_profile>(alice.handle,
                                                           std::optional<std::string>("@nobody"))),
            std::pair(MessengerErrorKind::not_found, std::string("no such message")));
  EXPECT_EQ(failure(lib().call<fn::Messenger_user_profile>(alice.handle,
                                                           std::optional<std::string>("g:x"))),
            std::pair(MessengerErrorKind::invalid,
                      std::string("invalid argument: a group has no user profile")));

  // Refused ids and pictures change nothing.
  const auto not_peer = std::pair(MessengerErrorKind::invalid, std::string("invalid argument: not a peer"));
  for (const std::string& id : {std::string("  "), alice.account.user_id, std::string("g:abc")}) {
    EXPECT_EQ(failure(lib().call<fn::Messenger_set_peer_avatar>(alice.handle, id,
                                                               std::optional<wire::Bytes>())),
              not_peer);
  }
  const auto bad_picture = std::pair(
      MessengerErrorKind::invalid,
      std::string("invalid argument: the picture must be a JPEG of at most 48 KB"));
  // The same bounds as for the own picture, but the error text is worded differently, and the
  // whole text is compared.
  for (const wire::Bytes& p : {jpeg(3), jpeg(49'153), wire::Bytes{0x89, 'P', 'N', 'G'}}) {
    EXPECT_EQ(failure(lib().call<fn::Messenger_set_peer_avatar>(alice.handle, bob_id,
                                                               std::optional<wire::Bytes>(p))),
              bad_picture);
  }
  EXPECT_EQ(failure(lib().call<fn::Messenger_set_peer_name>(alice.handle, std::string(),
                                                           std::optional<std::string>("x"))),
            std::pair(MessengerErrorKind::invalid,
                      std::string("invalid argument: peer_user_id is empty")));
  // The list is read again after all the refusals and must still show the first choices.
  shown = bob_in_list();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->name, "Bobby");
  EXPECT_EQ(shown->avatar, jpeg(64));

  // A blank name and an empty picture clear both choices.
  ASSERT_TRUE(lib().call<fn::Messenger_set_peer_name>(alice.handle, bob_id,
                                                      std::optional<std::string>("   ")));
  ASSERT_TRUE(lib().call<fn::Messenger_set_peer_avatar>(alice.handle, bob_id,
                                                        std::optional<wire::Bytes>(wire::Bytes{})));
  shown = bob_in_list();
  ASSERT_TRUE(shown.has_value());
  // This rules out only the cleared name and leaves open which name the list shows in its place.
  EXPECT_NE(shown->name, std::optional<std::string>("Bobby"));
  EXPECT_FALSE(shown->avatar.has_value());

  // A contact card goes out cleaned; one that names nobody is refused and nothing is sent.
  const auto nobody = std::pair(
      MessengerErrorKind::invalid,
      std::string("invalid argument: a contact needs a name and a phone or an account"));
  // The first card has a phone but a blank name. The second has a name, but its account is blank
  // and its phone holds no digit, so nothing is left to reach anyone by.
  for (const ContactCard& card : {ContactCard{.user_id = "", .name = "  ", .phone = "+1555"},
                                  ContactCard{.user_id = " ", .name = "Carol", .phone = "()-"}}) {
    EXPECT_EQ(failure(lib().call<fn::Messenger_send_contact>(alice.handle, bob_id,
                                                            std::string("card"), card)),
              nobody);
  }
  auto card = lib().call<fn::Messenger_send_contact>(
      alice.handle, bob_id, std::string("Carol: +1 (555) 010-99"),
      ContactCard{.user_id = "", .name = "  Carol ", .phone = " +1 (555) 010-99 "});
  ASSERT_TRUE(card.has_value()) << why(card);
  ASSERT_TRUE(card->contact.has_value());
  EXPECT_EQ(card->contact->name, "Carol");
  // Only the leading plus and the digits stay: " +1 (555) 010-99 " becomes "+155501099".
  EXPECT_EQ(card->contact->phone, "+155501099");
  // Bob receives the message under the same id and with the cleaned number, so the cleaning
  // happens before sending and not just in the value returned to Alice.
  ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == Kind::message_added && e.message_id == card->id && e.message &&
           e.message->contact && e.message->contact->phone == "+155501099";
  }));

  // The id is trimmed before the group check, so the padding does not hide the "g:" prefix.
  EXPECT_EQ(failure(lib().call<fn::Messenger_refresh_profile>(
                alice.handle, std::optional<std::string>(" g:group "))),
            std::pair(MessengerErrorKind::invalid,
                      std::string("invalid argument: a group has no user profile")));
  // Asking twice in a row must succeed both times; the loop checks that the request is accepted,
  // not what it brings.
  for (int i = 0; i < 2; ++i) {
    auto asked = lib().call<fn::Messenger_refresh_profile>(alice.handle,
                                                           std::optional<std::string>(bob_id));
    EXPECT_TRUE(asked.has_value()) << why(asked);
  }
}

}  // namespace
}  // namespace orlind::ffi::e2e
