// The stored JSON of sessions and accounts: exact form, lossless round trips, golden
// files written by an earlier build, and damaged pickles refused.
#include <gtest/gtest.h>

#include "olm/golden.h"
#include "olm/olm_fixture.h"

namespace orlind::crypto::olm {
namespace {

using namespace orlind::crypto::olm::testing;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

TEST(OlmPickle, SessionJsonHasTheFixedForm) {
  Pair p = Pair::connected();
  (void)p.b.encrypt(bytes_of("skipped"));
  // On Bob's chain "hi" had index 0, the lost message 1 and "kept" 2. Opening 2 makes Alice store
  // the key of 1.
  ASSERT_TRUE(p.a.decrypt(p.b.encrypt(bytes_of("kept"))));  // one skipped key on Alice's side

  // Alice has received since she last sent, so her sending side is inactive: it holds the root key
  // and Bob's ratchet key until her next encrypt starts a chain.
  Json inactive = Json::parse(pickle_text(p.a));
  EXPECT_EQ(keys_of(inactive), (Keys{"session_keys", "sending_ratchet", "receiving_chains", "config"}));
  EXPECT_EQ(keys_of(inactive["session_keys"]), (Keys{"identity_key", "base_key", "one_time_key"}));
  EXPECT_EQ(keys_of(inactive["sending_ratchet"]), (Keys{"type", "root_key", "ratchet_key", "ratchet_count"}));
  EXPECT_EQ(inactive["sending_ratchet"]["type"], "inactive");
  EXPECT_EQ(keys_of(inactive["sending_ratchet"]["root_key"]), (Keys{"key"}));
  EXPECT_EQ(inactive["sending_ratchet"]["ratchet_count"], Json::parse(R"({"Known":1})"));
  EXPECT_EQ(inactive["config"], Json::parse(R"({"version":"V1"})"));
  const Json& chain = inactive["receiving_chains"]["inner"][0];
  EXPECT_EQ(keys_of(inactive["receiving_chains"]), (Keys{"inner"}));
  EXPECT_EQ(keys_of(chain), (Keys{"ratchet_key", "hkdf_ratchet", "skipped_message_keys", "ratchet_count"}));
  EXPECT_EQ(keys_of(chain["hkdf_ratchet"]), (Keys{"key", "index"}));
  EXPECT_EQ(chain["hkdf_ratchet"]["index"], 3);  // "hi", one skipped, "kept"
  // Just the key of the lost message remains; those of "hi" and "kept" were used up when they were
  // opened.
  ASSERT_EQ(chain["skipped_message_keys"]["inner"].size(), 1u);
  EXPECT_EQ(keys_of(chain["skipped_message_keys"]["inner"][0]), (Keys{"key", "index"}));
  EXPECT_EQ(chain["ratchet_count"], Json::parse(R"({"Known":1})"));
  EXPECT_EQ(chain["ratchet_key"].size(), 32u);

  // Bob sent last, so his side has a chain in use, with a symmetric key and its index.
  Json active = Json::parse(pickle_text(p.b));
  EXPECT_EQ(keys_of(active["sending_ratchet"]),
            (Keys{"type", "parent_ratchet_key", "ratchet_count", "active_ratchet", "symmetric_key_ratchet"}));
  EXPECT_EQ(active["sending_ratchet"]["type"], "active");
  EXPECT_EQ(keys_of(active["sending_ratchet"]["active_ratchet"]), (Keys{"root_key", "ratchet_key"}));
  EXPECT_EQ(keys_of(active["sending_ratchet"]["symmetric_key_ratchet"]), (Keys{"key", "index"}));

  // A fresh outbound session has no parent ratchet key yet.
  Account c = Account::create();
  // Bob's identity key also takes the place of the one-time key. That is enough here, as nobody
  // opens this session.
  auto fresh = c.create_outbound_session(p.bob.curve25519_key(), p.bob.curve25519_key());
  Json j = Json::parse(pickle_text(*fresh));
  EXPECT_TRUE(j["sending_ratchet"]["parent_ratchet_key"].is_null());
  EXPECT_EQ(j["sending_ratchet"]["ratchet_count"], Json::parse(R"({"Known":0})"));
  EXPECT_TRUE(j["receiving_chains"]["inner"].empty());
}

TEST(OlmPickle, RestoredSessionsCarryOnWhereTheOriginalsStood) {
  Pair p = Pair::connected();
  // One undelivered message per round. Their keys have to survive in Alice's pickle until the end.
  std::vector<OlmMessage> late;
  for (int round = 0; round < 8; ++round) {
    late.push_back(p.b.encrypt(bytes_of("late " + std::to_string(round))));
    auto now = p.b.encrypt(bytes_of("now"));
    // Opening this one skips the late message before it, whose key Alice then stores.
    ASSERT_TRUE(p.a.decrypt(now));
    // Every few steps both sides go through their pickles.
    if (round % 3 == 0) {
      auto a_text = pickle_text(p.a);
      auto restored = Session::from_pickle(a_text);
      ASSERT_TRUE(restored) << restored.error().message;
      EXPECT_EQ(pickle_text(*restored), a_text);  // byte for byte
      EXPECT_EQ(restored->session_id(), p.a.session_id());
      // The restored sessions replace the originals, so the later rounds run on state that has
      // been through a pickle.
      p.a = std::move(*restored);
      p.b = std::move(*Session::from_pickle(pickle_text(p.b)));
    }
    // Alice's answer turns the ratchet, so the late messages lie on different receiving chains.
    ASSERT_TRUE(p.b.decrypt(p.a.encrypt(bytes_of("back"))));
  }
  // A restored copy opens the late messages exactly as the original does.
  for (const auto& m : late) {
    // The copy is made anew for each message and before the original decrypts it, since decrypting
    // uses up the stored key.
    Session copy = *Session::from_pickle(pickle_text(p.a));
    auto from_copy = copy.decrypt(m);
    auto from_original = p.a.decrypt(m);
    // Compares the outcomes instead of demanding success: a session need not hold on to its oldest
    // chains, but the copy and the original must agree.
    ASSERT_EQ(from_copy.has_value(), from_original.has_value());
    if (from_copy) {
      EXPECT_EQ(text_of(*from_copy), text_of(*from_original));
    }
  }
}

// A session keeps the pickle it was read from or last wrote until a call changes it: the
// kept text is always what the encoder writes for the state as it stands.
TEST(OlmPickle, UnchangedSessionsKeepTheirPickleAndChangedOnesWriteAfresh) {
  Pair p = Pair::connected();
  // Encodes the state directly and so goes around any kept text. Comparing it with pickle_text
  // shows whether the kept text is still true.
  auto fresh_text = [](const Session& s) {
    return std::string(olm_detail::dump_secret(s.to_pickle_json()).as_text());
  };
  const std::string read = pickle_text(p.a);
  Session a = *Session::from_pickle(read);
  EXPECT_EQ(pickle_text(a), read);
  EXPECT_EQ(fresh_text(a), read);

  Session copy = a;  // taken before the changes below
  // Texts in order: as read, after a decryption, after an encryption, after a refused message.
  std::vector<std::string> seen{read};
  (void)p.b.encrypt(bytes_of("skipped"));
  ASSERT_TRUE(a.decrypt(p.b.encrypt(bytes_of("in"))));
  seen.push_back(pickle_text(a));
  EXPECT_EQ(fresh_text(a), seen.back());  // waiting to send, one skipped key
  const OlmMessage out = a.encrypt(bytes_of("out"));
  seen.push_back(pickle_text(a));
  // A refused message may leave the state as it was, but the kept text is not trusted.
  EXPECT_FALSE(a.decrypt(MessageType::Normal, bytes_of("not a message")));
  seen.push_back(pickle_text(a));
  EXPECT_NE(seen[1], seen[0]);
  EXPECT_NE(seen[2], seen[1]);
  // The refused message changed nothing, so writing afresh gives the same text as before.
  EXPECT_EQ(seen[3], seen[2]);
  EXPECT_EQ(fresh_text(a), seen.back());
  // The copy keeps its own state and text, although the session it was taken from has moved on.
  EXPECT_EQ(pickle_text(copy), read);

  // The last pickle carries on: its session opens what the other side sends next.
  ASSERT_TRUE(p.b.decrypt(out));
  Session again = *Session::from_pickle(seen.back());
  auto opened = again.decrypt(p.b.encrypt(bytes_of("next")));
  ASSERT_TRUE(opened);
  EXPECT_EQ(text_of(*opened), "next");
}

TEST(OlmPickle, GoldenSessionsStillOpenAndSendTheSameBytes) {
  Json msgs = Json::parse(read_data("olm_messages.json"));
  const std::string alice_text = read_data("olm_session_alice.json");
  const std::string bob_text = read_data("olm_session_bob.json");
  auto alice = Session::from_pickle(alice_text);
  auto bob = Session::from_pickle(bob_text);
  ASSERT_TRUE(alice) << alice.error().message;
  ASSERT_TRUE(bob) << bob.error().message;
  EXPECT_EQ(pickle_text(*alice), alice_text);
  EXPECT_EQ(pickle_text(*bob), bob_text);
  EXPECT_EQ(alice->session_id(), msgs["session_id"]);
  EXPECT_EQ(bob->session_id(), msgs["session_id"]);

  auto to_alice = alice->decrypt(MessageType::Normal, unhex(msgs["to_alice"]["hex"]));
  ASSERT_TRUE(to_alice) << to_alice.error().message;
  EXPECT_EQ(text_of(*to_alice), msgs["to_alice"]["plain"]);
  auto to_bob = bob->decrypt(MessageType::Normal, unhex(msgs["to_bob"]["hex"]));
  ASSERT_TRUE(to_bob) << to_bob.error().message;
  EXPECT_EQ(text_of(*to_bob), msgs["to_bob"]["plain"]);

  // An active chain encrypts deterministically: the same bytes as when the file was made.
  auto restored = *Session::from_pickle(alice_text);
  auto next = restored.encrypt(bytes_of(msgs["alice_next"]["plain"]));
  EXPECT_EQ(next.bytes, unhex(msgs["alice_next"]["hex"]));
}

TEST(OlmPickle, DamagedSessionPicklesAreRefused) {
  const std::string good = read_data("olm_session_alice.json");
  // Changes the first match. The check that there is one matters: without it a case could feed in
  // the undamaged pickle.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  auto drop_first_byte = [&](const std::string& key) {
    std::string s = good;
    // Skips the key name and the four characters around it, two quotes, a colon and a bracket, to
    // land on the first number. Erasing through the next comma then leaves 31 of the 32 bytes.
    auto open = s.find("\"" + key + "\":[") + key.size() + 4;
    return s.erase(open, s.find(',', open) + 1 - open);
  };
  // The damage ranges from broken JSON to valid JSON with wrong content. The repeated key puts a
  // second config in front of the real one, and the last case misspells a member so that the
  // required one is missing.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not json", "session"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"trailing text", good + "x"},
      {"array", "[]"},
      {"repeated key", replace(R"({"session_keys":)", R"({"config":{"version":"V1"},"session_keys":)")},
      {"missing config", replace(R"(,"config":{"version":"V1"})", "")},
      {"other config version", replace(R"("version":"V1")", R"("version":"V2")")},
      {"key of 31 bytes", drop_first_byte("identity_key")},
      {"byte over 255", replace(R"("base_key":[)", R"("base_key":[256,)")},
      {"negative index", replace(R"("index":)", R"("index":-)")},
      {"fractional index", replace(R"("index":)", R"("index":0.5+)")},
      {"unknown ratchet type", replace(R"("type":"active")", R"("type":"sideways")")},
      {"unknown ratchet count", replace(R"("ratchet_count":{"Known")", R"("ratchet_count":{"Maybe")")},
      {"missing receiving chains", replace(R"("receiving_chains")", R"("receiving_chain")")},
  };
  for (const auto& [name, text] : cases) {
    auto r = Session::from_pickle(text);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, OlmError::Kind::BadPickle) << name;
    // The prefix tells which kind of record failed; the text after it may vary.
    EXPECT_TRUE(r.error().message.starts_with("session pickle")) << name;
  }
  // A waiting ratchet whose remote key is of low order could never send again.
  const std::string bob = read_data("olm_session_bob.json");
  // The search starts at the sending ratchet, so a ratchet_key elsewhere in the document is not
  // hit. The 15 is the length of "ratchet_key" with its two quotes, the colon and the bracket.
  auto at = bob.find("\"ratchet_key\":[", bob.find("\"sending_ratchet\"")) + 15;
  std::string zeroed = bob.substr(0, at) + "0";
  // One 0 is already written, and 31 more make 32 bytes. The length is right, so the refusal has
  // to come from the key's value.
  for (int i = 1; i < 32; ++i) zeroed += ",0";
  zeroed += bob.substr(bob.find(']', at));
  auto low = Session::from_pickle(zeroed);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().kind, OlmError::Kind::BadPickle);
  EXPECT_EQ(low.error().message, "session pickle: ratchet_key of low order");

  // Unknown members are skipped, as in every stored record.
  EXPECT_TRUE(Session::from_pickle(replace(R"({"session_keys":)", R"({"note":1,"session_keys":)")));
}

TEST(OlmPickle, AccountRoundTripKeepsKeysAndMarks) {
  const std::string golden = read_data("olm_account.json");
  auto account = Account::from_pickle(golden);
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(std::string(account->to_pickle().as_text()), golden);
  Json j = Json::parse(golden);
  EXPECT_EQ(keys_of(j), (Keys{"version", "ed25519", "curve25519", "one_time_keys", "next_key_id",
                              "fallback_key", "previous_fallback_key"}));
  // One published key, one not; a published fallback key.
  EXPECT_EQ(account->one_time_keys().size(), 2u);
  EXPECT_EQ(account->unpublished_one_time_keys().size(), 1u);
  EXPECT_TRUE(account->fallback_key());
  EXPECT_FALSE(account->unpublished_fallback_key());

  // The restored account still makes sessions from its keys and signs as before.
  Account alice = Account::create();
  auto otk = account->one_time_keys()[0];
  auto s = alice.create_outbound_session(account->curve25519_key(), otk.key);
  // Opening the message removes the one-time key from the account.
  auto in = account->create_inbound_session(alice.curve25519_key(), s->encrypt(bytes_of("x")).bytes);
  ASSERT_TRUE(in);
  auto again = Account::from_pickle(std::string(account->to_pickle().as_text()));
  ASSERT_TRUE(again);
  // Down from two: the pickle was written after the key was used, so a restored account cannot
  // offer it again.
  EXPECT_EQ(again->one_time_keys().size(), 1u);
  EXPECT_EQ(again->ed25519_key(), account->ed25519_key());
  // Ed25519 signatures are deterministic, so equal signatures show that the same private key was
  // restored.
  EXPECT_EQ(again->sign(bytes_of("m")), account->sign(bytes_of("m")));
}

TEST(OlmPickle, DamagedAccountPicklesAreRefused) {
  const std::string good = read_data("olm_account.json");
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Some cases move the old content into an unknown member to keep the JSON valid: "x" takes the
  // former key id, "y" the rest of the seed. The refusal then comes from the value itself, such as
  // 4294967296, which is one past the 32-bit range.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not json", "{"},
      {"version 2", replace(R"("version":1)", R"("version":2)")},
      {"repeated version", replace(R"("version":1)", R"("version":1,"version":1)")},
      {"published not a bool", replace(R"("published":true)", R"("published":1)")},
      {"key id over 32 bits", replace(R"("next_key_id":)", R"("next_key_id":4294967296,"x":)")},
      {"no fallback member", replace(R"("fallback_key":)", R"("fallback":)")},
      {"short seed", replace(R"("ed25519":[)", R"("ed25519":[1],"y":[)")},
  };
  for (const auto& [name, text] : cases) {
    auto r = Account::from_pickle(text);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, OlmError::Kind::BadPickle) << name;
    EXPECT_TRUE(r.error().message.starts_with("account pickle")) << name;
  }
}

}  // namespace
}  // namespace orlind::crypto::olm
