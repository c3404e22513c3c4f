// Custody of the root key against the loopback service: passkey and recovery wraps put,
// listed and opened (and every way one must not open), the recovery key text, the escrow's
// id and deletion rules, the rotation, and the hand-off between two devices of one account,
// with hostile answers of the service and hostile QR texts ending in a typed error.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "errors.pb.h"
#include "fixture.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/custody.h"
#include "messenger/features/backup/handoff.h"
#include "messenger/features/backup/wraps.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

namespace e2e = messenger::backup_e2e;
namespace bk = messenger::backup;
namespace keys = messenger::backup_keys;
using keys::WrapKind;
using messenger::MessengerError;
using messenger::MessengerErrorKind;

HttpAnswer raw(unsigned status, std::string body = {}) {
  return HttpAnswer{status, "application/x-protobuf", std::move(body)};
}
crypto::Bytes bytes(std::string_view s) {
  return crypto::Bytes(s.begin(), s.end());
}
std::string text(crypto::ByteView b) {
  return std::string(b.begin(), b.end());
}
std::string id_text(const bk::RootKey& k) {
  return std::string(k.id.begin(), k.id.end());
}
// The base32 symbol one above `c`: a last symbol whose low bits are then no longer zero.
char next_symbol(char c) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  return kAlphabet[(kAlphabet.find(c) | 1) % 32];
}

class BackupKeysOnline : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    me = device("+15550008201", "laptop", "me.db");
    key = bk::RootKey::generate(me.creds.user_id());
  }
  struct Dev {
    v1::DeviceCredentials creds;
    std::shared_ptr<messenger::Shared> shared;
  };
  Dev device(const std::string& phone, const std::string& name, const std::string& file) {
    Dev d;
    auto creds = service().add_device(phone, name);
    EXPECT_TRUE(creds);
    if (!creds) return d;
    d.creds = *creds;
    auto store = store::Store::open(dir.file(file), std::vector<std::uint8_t>(32, 4));
    EXPECT_TRUE(store);
    messenger::MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = service().http_url();
    config.user_id = creds->user_id();
    config.device_id = creds->device_id();
    config.device_token = creds->device_token();
    d.shared = test_support::context(std::move(config), std::move(*store));
    return d;
  }
  messenger::Shared& shared() { return *me.shared; }
  void generation(std::int32_t kind, const bk::RootKey& k, std::int64_t n = 1) {
    v1::BackupGeneration g;
    g.set_generation(n);
    g.set_kind(kind);
    g.set_key_id(id_text(k));
    ASSERT_TRUE(service().add_backup_generation(me.creds.user_id(), g));
  }
  void queue(HttpAnswer a, std::uint32_t times = 1) {
    ASSERT_TRUE(service().queue_backup_answers(std::move(a), times));
  }
  template <class F>
  auto seen(F f) {
    decltype(f(std::declval<const Hub&>())) out{};
    EXPECT_TRUE(service().inspect([&](const Hub& h) { out = f(h); }));
    return out;
  }
  std::vector<v1::BackupWrap> wraps() {
    return seen([&](const Hub& h) {
      const BackupAccount* a = h.backup_account(me.creds.user_id());
      return a ? a->wraps : std::vector<v1::BackupWrap>{};
    });
  }
  bk::Persisted state() {
    auto db = shared().db();
    auto s = bk::load(*db);
    EXPECT_TRUE(s);
    return s ? *s : bk::Persisted{};
  }
  void save(const bk::Persisted& s) {
    auto db = shared().db();
    ASSERT_TRUE(bk::save(*db, s));
  }
  std::optional<bk::RootKey> unwrap(WrapKind kind, crypto::ByteView secret, crypto::ByteView cred) {
    auto r = e2e::unwrap_with(shared(), kind, secret, cred);
    EXPECT_TRUE(r) << r.error().text();
    if (!r || !*r) return std::nullopt;
    return bk::RootKey::decode((*r)->view());
  }

  test_support::TempDir dir{"orlind-bkkeys"};
  Dev me;
  bk::RootKey key;
};

TEST_F(BackupKeysOnline, PasskeyWrapsOpenOnlyWithTheirSecretCredentialAndAGeneration) {
  const crypto::Bytes prf(40, 7), cred = bytes("cred-1");
  ASSERT_TRUE(e2e::put_wrap(shared(), WrapKind::passkey, prf, cred, key));
  ASSERT_TRUE(e2e::put_wrap(shared(), WrapKind::passkey, prf, cred, key));  // the same again
  EXPECT_EQ(state().holders.passkey, std::vector<std::string>{util::to_base64(key.id)});
  ASSERT_EQ(wraps().size(), 1u);
  EXPECT_EQ(wraps()[0].box().size(), 73u);
  EXPECT_EQ(wraps()[0].kind(), 1);

  // No generation under the key: no wrap is tried.
  EXPECT_FALSE(unwrap(WrapKind::passkey, prf, cred));
  generation(1, key);
  auto opened = unwrap(WrapKind::passkey, prf, cred);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->id, key.id);
  EXPECT_TRUE(opened->key == key.key);
  EXPECT_EQ(opened->tag, bk::account_tag(me.creds.user_id()));
  EXPECT_FALSE(unwrap(WrapKind::passkey, crypto::Bytes(40, 8), cred));  // wrong secret
  EXPECT_FALSE(unwrap(WrapKind::passkey, prf, bytes("cred-2")));        // other credential
  EXPECT_FALSE(unwrap(WrapKind::recovery, crypto::Bytes(16, 7), {}));   // other kind
}

TEST_F(BackupKeysOnline, UnwrapTriesWrapsInGenerationOrderAndSkipsDamagedOnes) {
  const crypto::Bytes secret(16, 3);
  const bk::RootKey older = bk::RootKey::generate(me.creds.user_id());
  generation(1, key, 2);
  generation(3, older, 1);
  // Listed on the service oldest first, the older key's wrap first.
  ASSERT_TRUE(e2e::put_wrap(shared(), WrapKind::recovery, secret, {}, older));
  ASSERT_TRUE(e2e::put_wrap(shared(), WrapKind::recovery, secret, {}, key));
  auto first = unwrap(WrapKind::recovery, secret, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, key.id);  // the generation listed first wins

  // Wraps whose box is damaged, of another version, or whose plaintext gives another id.
  const std::string user = me.creds.user_id();
  crypto::Bytes flipped = keys::seal_box(WrapKind::recovery, secret, user, key);
  flipped[40] ^= 1;
  crypto::Bytes version2 = keys::seal_box(WrapKind::recovery, secret, user, key);
  version2[0] = 2;
  const bk::RootKey third = bk::RootKey::generate(user);
  bk::RootKey lying = third;
  lying.id = key.id;  // sealed under key's id, but the key inside derives another
  const crypto::Bytes liar = keys::seal_box(WrapKind::recovery, secret, user, lying);
  for (const crypto::Bytes& box : {flipped, version2, liar, crypto::Bytes(72, 1)}) {
    v1::BackupWraps list;
    *list.add_wraps() = e2e::wrap_record(WrapKind::recovery, {}, key.id, box);
    queue(raw(200, v1::BackupInfo().SerializeAsString()));
    // The info answer above lists nothing: with it, nothing is tried at all.
    EXPECT_FALSE(unwrap(WrapKind::recovery, secret, {}));
    v1::BackupInfo info;
    auto* g = info.add_generations();
    g->set_key_id(id_text(key));
    queue(raw(200, info.SerializeAsString()));
    queue(raw(200, list.SerializeAsString()));
    EXPECT_FALSE(unwrap(WrapKind::recovery, secret, {}));
  }
}

TEST_F(BackupKeysOnline, WrapRequestsFailAsTheClientMapsThem) {
  const crypto::Bytes secret(16, 3);
  struct Case {
    HttpAnswer answer;
    MessengerErrorKind kind;
  };
  const std::vector<Case> puts = {{raw(201), MessengerErrorKind::invalid},
                                  {raw(401), MessengerErrorKind::server},
                                  {raw(503), MessengerErrorKind::rate_limited}};
  for (const auto& c : puts) {
    SCOPED_TRACE(c.answer.status);
    queue(c.answer);
    auto r = e2e::put_wrap(shared(), WrapKind::recovery, secret, {}, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text();
  }
  EXPECT_TRUE(state().holders.recovery.empty());
  queue(raw(204));
  EXPECT_TRUE(e2e::put_wrap(shared(), WrapKind::recovery, secret, {}, key));
  EXPECT_EQ(state().holders.recovery.size(), 1u);

  // Listing answers that do not decode, or are too long, are network failures.
  generation(1, key);
  for (const std::string& body : {std::string("\xff\xff\xff"), std::string(16'385, '\0')}) {
    queue(raw(200, v1::BackupInfo().SerializeAsString()));
    queue(raw(200, body));
    auto r = e2e::unwrap_with(shared(), WrapKind::recovery, secret, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MessengerErrorKind::network) << r.error().text();
  }
  // No wraps at all (404) is no key, not an error.
  queue(raw(200, v1::BackupInfo().SerializeAsString()));
  queue(raw(404));
  auto none = e2e::unwrap_with(shared(), WrapKind::recovery, secret, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(BackupKeysOnline, RecoveryKeyTextOpensItsWrapInEveryWrittenForm) {
  {
    auto db = shared().db();
    ASSERT_TRUE(e2e::remember_vault(*db, key));
  }
  generation(1, key);
  auto made = e2e::create_recovery(shared(), key);
  ASSERT_TRUE(made) << made.error().text();
  const std::string t(made->as_text());
  ASSERT_EQ(t.size(), 32u);
  for (std::size_t i = 4; i < 32; i += 5) EXPECT_EQ(t[i], '-') << t;
  {
    auto db = shared().db();
    auto rkey = db->meta(e2e::kRecoveryKey);
    ASSERT_TRUE(rkey && *rkey);
    EXPECT_EQ((*rkey)->size(), 16u);
    EXPECT_EQ(keys::recovery_text(**rkey).as_text(), t);
  }
  std::string plain;
  for (char c : t)
    if (c != '-') plain.push_back(c);
  std::string lower = plain;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  std::string lookalikes = plain;
  for (char& c : lookalikes) c = c == 'O' ? '0' : c == 'I' ? '1' : c == 'B' ? '8' : c;
  std::string spaced;
  for (std::size_t i = 0; i < plain.size(); ++i)
    spaced += std::string(1, plain[i]) + (i % 3 ? " " : "\n\t\r");
  for (const std::string& written : {t, plain, lower, lookalikes, spaced}) {
    SCOPED_TRACE(written);
    auto secret = keys::recovery_secret(written);
    ASSERT_TRUE(secret);
    auto opened = unwrap(WrapKind::recovery, secret->view(), {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, key.id);
  }
  // Texts that are no recovery key.
  std::string low_bits = plain;
  low_bits.back() = next_symbol(low_bits.back());
  for (const std::string& bad : {std::string(), plain.substr(1), plain + "A", plain.substr(1) + "9",
                                 plain.substr(1) + "=", low_bits, plain.substr(2) + "\xc3\x84"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(keys::recovery_secret(bad));
  }
}

TEST_F(BackupKeysOnline, WrapDeletionUnlistsTheKeyAndForgetsTheRecoverySecret) {
  // No remembered key: nothing is asked.
  ASSERT_TRUE(e2e::delete_wrap(shared(), {}));
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("DELETE /wrap"); }), 0u);
  {
    auto db = shared().db();
    ASSERT_TRUE(e2e::remember_vault(*db, key));
  }
  ASSERT_TRUE(e2e::create_recovery(shared(), key));
  ASSERT_TRUE(e2e::put_wrap(shared(), WrapKind::passkey, crypto::Bytes(32, 1), bytes("c"), key));
  ASSERT_EQ(wraps().size(), 2u);
  ASSERT_TRUE(e2e::delete_wrap(shared(), bytes("c")));
  EXPECT_TRUE(state().holders.passkey.empty());
  EXPECT_EQ(state().holders.recovery.size(), 1u);
  ASSERT_EQ(wraps().size(), 1u);
  ASSERT_TRUE(e2e::delete_wrap(shared(), {}));
  EXPECT_TRUE(wraps().empty());
  EXPECT_TRUE(state().holders.recovery.empty());
  {
    auto db = shared().db();
    EXPECT_FALSE(*db->meta(e2e::kRecoveryKey));
  }
  // Gone already (404) counts as deleted; a refusal does not, and unlists nothing.
  ASSERT_TRUE(e2e::delete_wrap(shared(), bytes("c")));
  auto s = state();
  s.holders.passkey = {util::to_base64(key.id)};
  save(s);
  queue(raw(403));
  EXPECT_FALSE(e2e::delete_wrap(shared(), bytes("c")));
  EXPECT_EQ(state().holders.passkey.size(), 1u);
}

TEST_F(BackupKeysOnline, EscrowIsDeletedOnlyOnceTheKeyIsSafeUploadedAndNotEscrowed) {
  auto escrow = [&](const bk::RootKey& k) {
    v1::BackupKey b;
    b.set_key_id(id_text(k));
    b.set_k(std::string(32, 'k'));
    ASSERT_TRUE(service().set_backup_key(me.creds.user_id(), b));
  };
  auto refused = [&](std::string_view text) {
    auto r = e2e::escrow_delete(shared());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid argument: " + std::string(text));
  };
  refused(e2e::kNotSafe);  // no key at all
  {
    auto db = shared().db();
    ASSERT_TRUE(e2e::remember_vault(*db, key));
  }
  auto s = state();
  s.holders.passkey = {util::to_base64(key.id)};
  save(s);
  refused(e2e::kNotSafe);  // safe, but the last upload used another key
  s.uploaded_key_id = util::to_base64(key.id);
  save(s);
  escrow(key);
  auto id = e2e::escrow_key_id(shared());
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(text(**id), id_text(key));
  refused(e2e::kRotateFirst);
  EXPECT_FALSE(state().escrow_deleted);

  escrow(bk::RootKey::generate(me.creds.user_id()));
  ASSERT_TRUE(e2e::escrow_delete(shared()));
  EXPECT_TRUE(state().escrow_deleted);
  EXPECT_FALSE(*e2e::escrow_key_id(shared()));
  // Nothing escrowed: the delete is still sent, and its 404 counts as done.
  const auto before = seen([](const Hub& h) { return h.backup_calls("DELETE /key"); });
  ASSERT_TRUE(e2e::escrow_delete(shared()));
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("DELETE /key"); }), before + 1);
}

TEST_F(BackupKeysOnline, RotationNeedsTheUploadedKeyAndAFreeOrphanSlot) {
  {
    auto db = shared().db();
    ASSERT_TRUE(e2e::remember_vault(*db, key));
  }
  auto r = e2e::rotate(shared(), key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument: not uploaded with this key");
  EXPECT_GT(state().remote.checked_ms, 0);

  auto s = state();
  s.uploaded_key_id = util::to_base64(key.id);
  s.last_attempt_ms = 5;
  save(s);
  generation(3, bk::RootKey::generate(me.creds.user_id()), 1);
  r = e2e::rotate(shared(), key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument: orphan slot taken");

  // A stored recovery secret is wrapped again under the new key; the old key's orphan does not
  // block. (A fresh account, so the other orphan is gone.)
  Dev other = device("+15550008202", "desk", "other.db");
  me = other;
  key = bk::RootKey::generate(me.creds.user_id());
  {
    auto db = shared().db();
    ASSERT_TRUE(e2e::remember_vault(*db, key));
  }
  s = state();
  s.uploaded_key_id = util::to_base64(key.id);
  s.last_attempt_ms = 5;
  save(s);
  generation(3, key, 1);
  ASSERT_TRUE(e2e::create_recovery(shared(), key));
  auto fresh = e2e::rotate(shared(), key);
  ASSERT_TRUE(fresh) << fresh.error().text();
  auto made = bk::RootKey::decode(fresh->view());
  ASSERT_TRUE(made);
  EXPECT_NE(made->id, key.id);
  const auto after = state();
  EXPECT_EQ(after.pending_proofs,
            std::vector<std::string>{util::to_base64(key.delete_proof().view())});
  EXPECT_GT(after.dirty_since_ms, 0);
  EXPECT_EQ(after.last_attempt_ms, 0);
  EXPECT_EQ(after.holders.recovery.back(), util::to_base64(made->id));
  auto db = shared().db();
  auto kept = e2e::remembered(*db, me.creds.user_id());
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->id, made->id);
}

class BackupHandoff : public BackupKeysOnline {
 protected:
  std::unique_ptr<e2e::HandoffGive> give() {
    auto g = e2e::HandoffGive::start_as(service().http_url(), key.encode().view(),
                                        me.creds.device_token());
    EXPECT_TRUE(g) << g.error().text();
    return g ? std::move(*g) : nullptr;
  }
  std::string started(std::string id) {
    v1::BackupHandoffStarted s;
    s.set_id(std::move(id));
    s.set_secret("mailbox");
    return s.SerializeAsString();
  }
  // Steps the giver until it has handed over (or failed), at most `n` times.
  std::expected<bool, MessengerError> step_until_done(e2e::HandoffGive& g, int n = 200) {
    std::expected<bool, MessengerError> r = false;
    for (int i = 0; i < n && r && !*r; ++i) {
      r = g.step(0);
      if (r && !*r) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return r;
  }
};

TEST_F(BackupHandoff, KeyPassesToAnotherDeviceOfTheAccountOnlyWhenAGenerationUsesIt) {
  Dev other = device("+15550008201", "desk", "desk.db");
  ASSERT_EQ(other.creds.user_id(), me.creds.user_id());
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed);
    if (listed) generation(1, key);
    auto g = give();
    ASSERT_TRUE(g);
    const std::string qr = g->qr_text();
    ASSERT_EQ(qr.size(), 123u);
    auto read = keys::read_qr(qr);
    ASSERT_TRUE(read);
    auto taken = std::async(std::launch::async,
                            [&] { return e2e::handoff_take(*other.shared, "  " + qr + "\n", 5); });
    auto stepped = step_until_done(*g);
    ASSERT_TRUE(stepped && *stepped) << (stepped ? "never offered" : stepped.error().text());
    EXPECT_EQ(g->stage(), e2e::HandoffGive::Stage::given);
    auto got = taken.get();
    ASSERT_TRUE(got) << got.error().text();
    if (!listed) {
      EXPECT_FALSE(*got);
      continue;
    }
    ASSERT_TRUE(*got);
    EXPECT_EQ(text((*got)->view()), text(key.encode().view()));
    // Done: answered at once, nothing more sent; cancelling sends nothing either.
    const auto calls = seen([](const Hub& h) { return h.backup_calls("POST /handoff/wait"); });
    EXPECT_TRUE(*g->step(60'000));
    EXPECT_TRUE(g->cancel());
    EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("POST /handoff/wait"); }), calls);
  }
}

TEST_F(BackupHandoff, OffersThatAreNotGenuineEndTheHandOffForGood) {
  const bk::AccountTag foreign = bk::account_tag("u-someone-else");
  struct Case {
    std::string name;
    std::function<std::string(const keys::HandoffQr&)> offer;
  };
  const std::vector<Case> cases = {
      {"another account",
       [&](const keys::HandoffQr& qr) {
         const auto pair = crypto::X25519KeyPair::generate();
         const auto mac = keys::offer_mac(qr.pairing.view(), qr.ticket, pair.public_key(), foreign);
         return text(pair.public_key()) + text(mac);
       }},
      {"63 bytes", [](const keys::HandoffQr&) { return std::string(63, 'o'); }},
      {"65 bytes", [](const keys::HandoffQr&) { return std::string(65, 'o'); }},
      {"low-order key",
       [&](const keys::HandoffQr& qr) {
         const crypto::Bytes zero(32, 0);
         const auto mac = keys::offer_mac(qr.pairing.view(), qr.ticket, zero,
                                          bk::account_tag(me.creds.user_id()));
         return text(zero) + text(mac);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = give();
    ASSERT_TRUE(g);
    auto qr = keys::read_qr(g->qr_text());
    ASSERT_TRUE(qr);
    const std::string offer = c.offer(*qr);
    const messenger::backup_client::Client client(service().http_url());
    ASSERT_TRUE(client.handoff_put(util::to_hex(qr->ticket), {}, crypto::bytes_of(offer)));
    for (int i = 0; i < 2; ++i) {
      auto r = g->step(0);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "invalid argument: the handoff offer is not genuine");
    }
    EXPECT_EQ(g->stage(), e2e::HandoffGive::Stage::failed);
  }
}

TEST_F(BackupHandoff, CancelDropsTheSecretsAndLaterStepsAreClosed) {
  auto g = give();
  ASSERT_TRUE(g);
  auto waiting = g->step(60'000);  // asks for at most 25 s; the service answers at once
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(*waiting);
  ASSERT_TRUE(g->cancel());
  ASSERT_TRUE(g->cancel());  // twice: nothing more is sent
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("POST /handoff/cancel"); }), 1u);
  auto r = g->step(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::closed);
  // A failed wait keeps the hand-off usable.
  auto h = give();
  ASSERT_TRUE(h);
  queue(raw(503));
  EXPECT_FALSE(h->step(0));
  EXPECT_TRUE(h->step(0));
}

TEST_F(BackupHandoff, StartAnswersAndKeysThatAreRefused) {
  auto bad_key = e2e::HandoffGive::start_as(service().http_url(), crypto::Bytes(56, 1), {});
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().text(), "invalid argument: bad backup key");
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_calls("POST /handoff/start"); }), 0u);

  const std::string hex32 = "00112233445566778899aabbccddeeff";
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {started(hex32.substr(1)), "invalid argument: bad handoff ticket"},
      {started(hex32 + "0"), "invalid argument: bad handoff ticket"},
      {started(hex32.substr(1) + "g"), "invalid argument: bad handoff ticket"},
      {started(""), "invalid argument: bad handoff ticket"},
      {std::string("\x0a\xff"), "network error: failed to decode Protobuf message: "},
      {started("00112233445566778899AABBCCDDEEFF"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    queue(raw(200, c.body));
    auto g = e2e::HandoffGive::start_as(service().http_url(), key.encode().view(),
                                        me.creds.device_token());
    if (c.error.empty()) {
      ASSERT_TRUE(g) << g.error().text();
      auto qr = keys::read_qr((*g)->qr_text());
      ASSERT_TRUE(qr);
      EXPECT_EQ(util::to_hex(qr->ticket), hex32);
    } else {
      ASSERT_FALSE(g);
      EXPECT_TRUE(g.error().text().starts_with(c.error)) << g.error().text();
    }
  }
  // Without a messenger no token is sent; this service wants one for a start.
  auto anonymous = e2e::HandoffGive::start_as(service().http_url(), key.encode().view(), {});
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().kind, MessengerErrorKind::server);
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_authorization(); }).value_or(""), "");
}

TEST_F(BackupHandoff, TakerRefusesCodesAndDeliveriesThatAreNotOurs) {
  auto g = give();
  ASSERT_TRUE(g);
  const std::string qr = g->qr_text();
  const std::string tail = qr.substr(keys::kQrPrefix.size());
  auto payload = util::from_base64url(tail);
  ASSERT_TRUE(payload);
  auto with = [](crypto::Bytes b) { return std::string(keys::kQrPrefix) + util::to_base64url(b); };
  crypto::Bytes v2 = *payload;
  v2[0] = 2;
  crypto::Bytes shorter(payload->begin(), payload->end() - 1);
  crypto::Bytes longer = *payload;
  longer.push_back(0);
  for (const std::string& code :
       {std::string("orlind-handof:") + tail, qr + "=", with(v2), with(shorter), with(longer),
        std::string(keys::kQrPrefix) + "!!!", std::string()}) {
    SCOPED_TRACE(code);
    auto r = e2e::handoff_take(*me.shared, code, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid argument: not a handoff code");
  }

  // Deliveries of the wrong size or version, or sealed for someone else.
  v1::BackupHandoffPutDone done;
  done.set_secret("taker");
  auto delivery = [](std::string data) {
    v1::BackupHandoffData d;
    d.set_data(std::move(data));
    return d.SerializeAsString();
  };
  for (const std::string& data : {std::string(73, '\1'), std::string(75, '\1'),
                                  "\x02" + std::string(73, 'x'), "\x01" + std::string(73, 'x')}) {
    queue(raw(200, done.SerializeAsString()));
    queue(raw(200, delivery(data)));
    auto r = e2e::handoff_take(*me.shared, qr, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid argument: the handoff did not open");
  }
  // A relay that refuses the offer ends the take with the mapped error.
  queue(raw(404));
  auto r = e2e::handoff_take(*me.shared, qr, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::not_found);
}

}  // namespace
}  // namespace orlind::testsvc
