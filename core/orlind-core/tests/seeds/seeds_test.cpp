// Seed inputs of the fuzz targets, made by the same builders the tests use,
// so that a short fuzz run starts from valid frames, answers and records.
// With ORLIND_WRITE_FUZZ_SEEDS=<folder> set, the seeds are written there, one
// folder per target (fuzz/corpus/ in the repository holds their output).
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/link_provision.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/olm/account.h"
#include "frames.pb.h"
#include "fuzz/fuzz_ids.h"
#include "linking.pb.h"
#include "messenger/features/history/archive.h"
#include "messenger/features/history/job.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/records/devices/user_record.h"
#include "net/detect/detect_config.h"
#include "net/detect/stun.h"
#include "net/doh/dns_message.h"
#include "net/endpoints/server_entry.h"
#include "net/endpoints/signed.h"
#include "net/routes/node_entry.h"
#include "proto/codec.h"
#include "proto/frames.h"
#include "store/net_path.h"
#include "store/transfer_row.h"
#include "util/encoding.h"

namespace orlind {
namespace {
namespace fs = std::filesystem;
using Seeds = std::map<std::string, std::vector<std::string>>;

// Builds sample inputs for the fuzz targets as a map from target name to byte strings, checks many
// of them with the real decoders and can write them out as files. make_seeds gathers everything,
// calling the helpers for inputs that need real keys, signatures or packet headers. The map's keys
// serve as folder names, and their number must equal the number of .cpp files in the fuzz folder.
// The first test reads several seeds by position, so the order inside a list matters. The second
// test looks only at the corpus on disk and at that count.
std::string str(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}
// The same conversion for std::array, whose size is part of its type, so the vector overload
// cannot take it.
template <std::size_t N>
std::string str(const std::array<std::uint8_t, N>& b) {
  return {b.begin(), b.end()};
}

// A DNS answer to `query` with A or AAAA records, as the resolver tests build it.
std::string dns_answer(std::vector<std::uint8_t> out, std::uint16_t type,
                       const std::vector<std::vector<std::uint8_t>>& records) {
  // Turns the query's own header into an answer: 0x81 sets the response and recursion-desired
  // bits, 0x80 recursion available with result code 0. The id and question stay as sent, so the
  // answer matches its query.
  out[2] = 0x81;
  out[3] = 0x80;
  // Only the low byte of the answer count is written, so the helper serves at most 255 records.
  out[7] = static_cast<std::uint8_t>(records.size());
  for (const auto& rdata : records) {
    // 0xC0 0x0C points to offset 12, where the question's name starts right after the header. Then
    // come the type, class IN, a lifetime of 0x0E10 = 3600 seconds and a two-byte length with a
    // zero high byte. An A record with 4 address bytes takes 16 bytes in all.
    std::vector<std::uint8_t> rr = {0xC0,
                                    0x0C,
                                    static_cast<std::uint8_t>(type >> 8),
                                    static_cast<std::uint8_t>(type),
                                    0,
                                    1,
                                    0,
                                    0,
                                    0x0E,
                                    0x10,
                                    0,
                                    static_cast<std::uint8_t>(rdata.size())};
    rr.insert(rr.end(), rdata.begin(), rdata.end());
    out.insert(out.end(), rr.begin(), rr.end());
  }
  return str(out);
}

// A Binding success answer (XOR-MAPPED-ADDRESS) to the request for `id`.
std::string stun_success(const net::detect::StunTransactionId& id) {
  // Starting from the request keeps the magic cookie and transaction id that the answer must
  // repeat.
  auto req = net::detect::stun_binding_request(id);
  std::vector<std::uint8_t> d(req.begin(), req.end());
  d[0] = 0x01;
  d[1] = 0x01;
  // The body length: a 4-byte attribute header plus 8 bytes of value. It must change with the
  // bytes appended below.
  d[3] = 12;
  // Port and address are stored XORed with the magic cookie 0x2112A442: 0x1234 stands for port
  // 0x3326 = 13094, and 5e 12 a4 43 for 127.0.0.1.
  d.insert(d.end(), {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x12, 0x34, 0x5e, 0x12, 0xa4, 0x43});
  return str(d);
}

// Three answers carry a request id; the two events carry a seq instead.
std::vector<std::string> server_frames() {
  std::vector<v1::ServerFrame> frames(5);
  frames[0].set_request_id(1);
  auto* ok = frames[0].mutable_hello_ok();
  ok->set_user_id("user-1");
  ok->set_device_id(3);
  ok->set_ping_interval_s(20);
  ok->set_inbox_head_seq(9);
  frames[1].set_request_id(2);
  frames[1].mutable_pong()->set_client_time_ms(1234);
  frames[2].set_request_id(3);
  frames[2].mutable_error()->set_code(v1::Error::Unauthorized);
  frames[3].mutable_event()->set_seq(4);
  frames[3].mutable_event()->mutable_envelope()->mutable_sender()->set_user_id("user-2");
  frames[3].mutable_event()->mutable_envelope()->mutable_sender()->set_device_id(1);
  frames[4].mutable_event()->set_seq(5);
  // The call matters although its result is dropped: it selects this body of the event, and even
  // an empty message is then written out.
  frames[4].mutable_event()->mutable_keys_low();
  std::vector<std::string> out;
  for (const auto& f : frames) out.push_back(f.SerializeAsString());
  return out;
}

std::vector<std::string> olm_messages() {
  // The first byte picks the target's road: 0 Olm decoding, 1 and 2 sessions, 3 and 4 Megolm.
  auto alice = crypto::olm::Account::create();
  auto bob = crypto::olm::Account::create();
  // Alice can open a session only with one of Bob's one-time keys, so one must exist before the
  // next step.
  bob.generate_one_time_keys(1);
  auto session =
      *alice.create_outbound_session(bob.curve25519_key(), bob.unpublished_one_time_keys()[0].key);
  const std::uint8_t hi[] = {'h', 'i'};
  auto first = session.encrypt(hi);
  auto group = crypto::megolm::OutboundGroupSession::create();
  auto group_message = group.encrypt(hi);
  std::vector<std::string> out;
  // A char plus a std::string puts the byte in front, so the same ciphertext is offered to three
  // roads. Keys are fresh on each call, so these seeds differ from run to run.
  for (char road : {0, 1, 2}) out.push_back(road + str(first.bytes));
  for (char road : {3, 4}) out.push_back(road + str(group_message));
  return out;
}

// A document signed by the target's fixed key (the RFC 8032 test key 1).
std::string signed_document(const std::string& payload) {
  // 64 hex digits give the 32 bytes that crypto_sign_seed_keypair reads. The public key written
  // out in the net_signed check belongs to this seed, so the two change together.
  const auto seed =
      *util::from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  unsigned char sig[crypto_sign_BYTES];
  // The signature covers the raw payload, not its base64 form, so a reader has to decode before
  // verifying.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), sk);
  // A plain memset of a buffer that is not read again may be optimised away; this call is not.
  sodium_memzero(sk, sizeof sk);
  const std::vector<std::uint8_t> p(payload.begin(), payload.end());
  // Base64 has no character that JSON would need to escape, so joining the strings gives a valid
  // document.
  return R"({"payload":")" + util::to_base64(p) + R"(","signature":")" +
         util::to_base64(std::vector<std::uint8_t>(sig, sig + sizeof sig)) + "\"}";
}

// A peer's record with one device and its pickled Olm session.
std::string user_record_with_session() {
  auto alice = crypto::olm::Account::create();
  auto bob = crypto::olm::Account::create();
  bob.generate_one_time_keys(1);
  auto session =
      *alice.create_outbound_session(bob.curve25519_key(), bob.unpublished_one_time_keys()[0].key);
  auto record = messenger::devices::UserRecord::fresh("user-2");
  messenger::devices::DeviceRecord device;
  device.device_id = 1;
  // Fixed fills, not the keys of the Bob account above; reading the record back does not need them
  // to match the session.
  device.curve25519.assign(32, 0x11);
  device.ed25519.assign(32, 0x22);
  // Moved last, as the local session is not used again.
  device.sessions.push_back(std::move(session));
  device.settled = true;
  device.announced = true;
  record.devices.push_back(std::move(device));
  return record.to_json();
}

// Everything is built anew on each call. A new fuzz target needs its key here as well as a corpus
// folder, or the second test fails.
Seeds make_seeds() {
  Seeds s;
  s["proto_frames"] = server_frames();
  // A link code with all three keys, and a sealed provision's format byte alone.
  s["account_linking"] = {"orlind://link?id=AAECAwQFBgcICQoLDA0ODw&pk=ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1-f4CBgoM&ik=yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc", std::string(1, '\x01')};
  {
    v1::Content text;
    text.set_version(1);
    text.mutable_chat_message()->set_sent_at_ms(1700000000000);
    v1::Content typing;
    typing.set_version(1);
    // As with keys_low, the bare call is what makes this a typing content.
    typing.mutable_typing();
    s["proto_content"] = {text.SerializeAsString(), typing.SerializeAsString()};
  }
  // The count constructor is needed for a zero byte: a plain "\0" literal would give an empty
  // string.
  s["proto_bodies"] = {std::string(1, '\0'), std::string(1, '\x05') + "\x08\x14",
                       std::string(1, '\x0d')};
  {
    // A plaintext naming the target's fixed sender and recipient, and a service error answer.
    v1::SealedPlaintext plain;
    plain.set_sender_user_id("@a");
    plain.set_sender_device_id(1);
    plain.set_sender_ed25519(std::string(32, 'a'));
    plain.set_recipient_user_id("@b");
    plain.set_recipient_device_id(2);
    plain.set_recipient_ed25519(std::string(32, 'b'));
    plain.mutable_content()->set_version(1);
    plain.mutable_content()->mutable_chat_message()->set_sent_at_ms(1700000000000);
    plain.set_padding(std::string(16, '\0'));
    s["account_envelope"] = {plain.SerializeAsString(),
                             R"({"error":"rate limited","retry_after_s":5})"};
  }
  {
    const auto q4 = net::doh::build_query("chat.example", net::doh::kTypeA);
    const auto q6 = net::doh::build_query("chat.example", net::doh::kTypeAAAA);
    // Fifteen zero bytes and a final 1 make the IPv6 loopback address ::1.
    std::vector<std::uint8_t> six(16, 0);
    six[15] = 1;
    // Each answer grows from its own query, so type and question agree. The A answer has two
    // 4-byte records, the AAAA answer one of 16 bytes.
    s["net_dns_answer"] = {dns_answer(q4, net::doh::kTypeA, {{127, 0, 0, 7}, {127, 0, 0, 8}}),
                           dns_answer(q6, net::doh::kTypeAAAA, {six})};
  }
  // The answer must stay first, because the test checks element 0 as a success answer. The second
  // seed is a bare request.
  s["net_stun"] = {stun_success(fuzz::kStunTransactionId),
                   str(net::detect::stun_binding_request(fuzz::kStunTransactionId))};
  // One byte precedes the HTTP text; its escape ends there because H is no hex digit. The three
  // bodies end in different ways: by Content-Length 5, by a zero chunk, and by the connection
  // closing.
  s["net_http_response"] = {
      "\x10HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
      "\x87HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "\x03HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nnone"};
  s["net_urls"] = {"https://chat.example:8443/base", "ws://127.0.0.1:1/v1/ws", "https://[::1]:443/",
                   "http://localhost/healthz"};
  {
    store::NetPath path;
    path.network = "wifi:home";
    path.path = "https://chat.example";
    path.worked_at_ms = 1700000000000;
    path.detected = {"https://a.example", "https://b.example"};
    s["store_records"] = {store::net_path_to_json(path)};
  }
  {
    store::TransferJob job;
    job.peer_user_id = "user-2";
    job.upload_id = "up-1";
    job.offset = 4096;
    job.size = 65536;
    job.path = "media/a.bin";
    // The explicit length keeps what follows the zero byte: 12 characters of JSON, the zero and
    // "data" make 17. Without it the string would stop after the JSON.
    s["store_rows"] = {job.to_json(), std::string("{\"text\":\"x\"}\0data", 17)};
  }
  {
    net::endpoints::ServerEntry entry;
    entry.url = "https://chat.example";
    entry.ips = {"192.0.2.7"};
    entry.sni = "cdn.example";
    entry.weight = 2;
    entry.ports = {443, 8443};
    // Only the URL is set, so the list also holds an entry whose other fields keep their defaults.
    net::endpoints::ServerEntry bare;
    bare.url = "wss://other.example/v1/ws";
    net::detect::DetectConfig detect;
    detect.control_home = {"https://home.example/healthz"};
    detect.neutral_sni = "neutral.example";
    detect.stun = {"stun.example:3478"};
    s["net_server_entry"] = {entry.to_json(), net::endpoints::server_entries_to_json({entry, bare}),
                             detect.to_json()};
  }
  // Adjacent raw literals join into one string; the commas outside them separate the three seeds.
  s["net_lists"] = {
      R"({"version":3,"issued_at":9,"endpoints":[{"url":"https://a.example/","weight":2,"kind":"direct"},)"
      R"({"url":"http://b.example","expires":1}],"route_revoked":[0,7]})",
      R"({"version":2,"issued_at":1,"detect":{"control_home":["h.example"],"neutral_sni":"n.example"},)"
      R"("targets":[{"id":"own","url":"https://a.example","steps":["blob"]}]})",
      R"([["h.example"],["f.example"],"n.example",["stun.example:3478"]])"};
  {
    // A named TLS node over IPv4 and a bare one over IPv6 with its own socket path.
    const auto v4 = net::routes::encode_node({1, 2, 3, 4, 5, 6}, 1'900'000'000, true, "192.0.2.7",
                                             443, "node.example", "");
    // Unlike the first node it has an empty name, and its path is not empty, so the two seeds fill
    // different optional parts.
    const auto v6 = net::routes::encode_node({9, 9, 9, 9, 9, 9}, 7, false, "2001:db8::1", 8080, "",
                                             "/edge/v1/ws");
    s["net_route_node"] = {std::string(v4.begin(), v4.end()), std::string(v6.begin(), v6.end())};
  }
  s["net_signed"] = {signed_document(R"([{"url":"https://chat.example"}])")};
  // The shape of the target's own test record.
  s["json_reader"] = {
      R"({"peer":"@a","bytes":"AQID","small":7,"big":-9,"lat":1.5,"acc":0.25,"shade":"Green",)"
      R"("inner":[{"text":"t","flag":true,"author":"x"}],"one":{"text":"o"},"at_ms":null})"};
  s["devices_records"] = {user_record_with_session()};
  s["olm_message"] = olm_messages();
  // Sealed files and error answers: the shortest input and a short run of zeros.
  s["account_attachments"] = {std::string(1, '\0'), std::string(16, '\0')};
  // The first byte picks the group object; the rest is a small message of its kind.
  const std::string group_id(16, 'g');
  // Lengths are given because a leading zero byte would otherwise end the string at once. The \x10
  // before group_id is its length, 16, and \x20 announces the 32 'x' bytes, so each must change
  // with its data. The post's text is a separate literal because a, b, c and d are hex digits and
  // would be read as part of the \x04 escape.
  s["groups_v2"] = {
      std::string("\x00\x0a\x02\x08\x01\x12\x40", 7),                            // state
      std::string("\x01\x0a\x10", 3) + group_id + std::string("\x12\x02uu\x28\x01\x30\x05", 8),  // cert
      std::string("\x02\x0a\x10", 3) + group_id + std::string("\x10\x02", 2),          // consent
      std::string("\x03\x0a\x02\x08\x01\x12\x40", 7),                            // delta
      std::string("\x03\x0a\x10", 3) + group_id + "\x1a\x20" + std::string(32, 'x'),  // announcement
      std::string("\x04\x03\x08\x01\x12\x04" "abcd", 10),                         // post
      std::string("\x05") + R"({"group_id":"AQID","cursor":3})",                      // record
  };
  // History archive lines of another device and a stored history job.
  s["history_records"] = {
      R"({"t":"header","v":1,"user_id":"@me","created_at_ms":1})",
      R"({"t":"message","id":"m","chat":"@b","outgoing":true,"text":"hi","sent_at_ms":2,"status":1,)"
      R"("attachment":{"kind":"File","mime_type":"x","variants":[],"thumb":"AAE="},)"
      R"("reactions":[{"emoji":"+","count":2,"mine":true}]})",
      R"({"id":"0123456789abcdef","direction":"Receive","stage":"Waiting","blob_id":"b","token":"t",)"
      R"("key":[1],"digest":[2],"size":3,"plain":1,"offset":0,"imported":0,"chats":0,"messages":0,)"
      R"("expires_at_ms":5,"error":null,"from_server":false})",
  };
  // The first byte picks the group engine's record; the rest is one of its kind.
  s["group_engine_records"] = {
      std::string(1, '\0') +
          R"({"pickle":[1,2],"sealed_announcement":[3],"announcement_hash":[4],"sent":true,"cert":[]})",
      "\x01" R"({"serial":3,"secret":[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7],)"
      R"("shared":[[1,2]],"published":true})",
      "\x01[5,[1,2,3],[[9]],false]",                   // the same record written as a list
      "\x02[[8,1,18,2,1,2],[1]]",                      // received key shares
      std::string("\x03\n\x02abz\x01\x00", 7),        // a group plaintext to pad
  };
  // Two links, the first byte picking the link reader: the web form, and the app's own form
  // with a spare slash run and a blank before its padded key.
  s["groups_invites"] = {
      std::string(1, '\0') + "https://orlind.app/j/ab#WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo",
      std::string(1, '\0') + "orlind://j/x_y-1///# WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo="};
  return s;
}

// ORLIND_TEST_DIR comes from the build; the fuzz folder is its sibling.
const fs::path kFuzzDir = fs::path(ORLIND_TEST_DIR) / ".." / "fuzz";

// Checks come first and writing second. A failed EXPECT does not end the test, so the files are
// written even then. A missing key makes at() throw, which fails the test.
TEST(FuzzSeeds, BuiltSeedsAreWhatTheDecodersTake) {
  const Seeds seeds = make_seeds();
  for (const auto& f : seeds.at("proto_frames")) EXPECT_TRUE(proto::decode_server_frame(f));
  const auto& stun = seeds.at("net_stun")[0];
  // The decoder wants unsigned bytes while the seeds are strings, so the data is viewed in place
  // without a copy.
  EXPECT_TRUE(net::detect::is_stun_answer(
      {reinterpret_cast<const std::uint8_t*>(stun.data()), stun.size()}, fuzz::kStunTransactionId));
  const auto& dns = seeds.at("net_dns_answer")[0];
  auto addrs =
      net::doh::parse_answer({reinterpret_cast<const std::uint8_t*>(dns.data()), dns.size()},
                             "chat.example", net::doh::kTypeA);
  EXPECT_TRUE(addrs);
  EXPECT_TRUE(store::net_path_from_json(seeds.at("store_records")[0]));
  EXPECT_TRUE(account::linking::parse_link_code(seeds.at("account_linking")[0]));
  EXPECT_TRUE(messenger::history::read_line(seeds.at("history_records")[0]));
  EXPECT_TRUE(messenger::history::read_line(seeds.at("history_records")[1]));
  // The third history seed is a stored job, not an archive line, and so has its own reader.
  EXPECT_TRUE(messenger::history::from_text(seeds.at("history_records")[2]));
  EXPECT_TRUE(store::TransferJob::from_json(seeds.at("store_rows")[0]));
  // The first byte is for the fuzz target; the link parser gets only what follows it.
  EXPECT_TRUE(messenger::groups::parse_invite_link(seeds.at("groups_invites")[0].substr(1)));
  EXPECT_TRUE(messenger::devices::UserRecord::from_bytes(seeds.at("devices_records")[0]));
  const auto& doc = seeds.at("net_signed")[0];
  EXPECT_TRUE(
      net::endpoints::verify_signed({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()},
                                    "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
  // parse_node returns a variant, so success means holding a PushedNode, not just returning.
  for (const auto& n : seeds.at("net_route_node"))
    EXPECT_TRUE(std::holds_alternative<net::routes::PushedNode>(net::routes::parse_node(
        {reinterpret_cast<const std::uint8_t*>(n.data()), n.size()})));
  // The three seeds are of different kinds: one entry, a list of entries and a detect config. It
  // is enough that one of the readers takes each, and a failure prints the seed itself.
  for (const auto& e : seeds.at("net_server_entry")) {
    EXPECT_TRUE(net::endpoints::ServerEntry::from_json(e) ||
                net::endpoints::server_entries_from_json(e) ||
                net::detect::DetectConfig::from_json(e))
        << e;
  }

  // Unset and empty both end the test here, so an ordinary run touches no files.
  const char* out = std::getenv("ORLIND_WRITE_FUZZ_SEEDS");
  if (out == nullptr || *out == '\0') return;
  for (const auto& [target, list] : seeds) {
    const fs::path dir = fs::path(out) / target;
    // Creates missing parents too and accepts a folder that already exists, so writing can be
    // repeated.
    fs::create_directories(dir);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Binary mode keeps line ends and other raw bytes unchanged. The temporary stream closes at
      // the end of the statement. Files are numbered from 0, so five Olm seeds become seed-0 to
      // seed-4; a file of the same name is overwritten, but one with a higher number from a longer
      // list stays.
      std::ofstream(dir / ("seed-" + std::to_string(i)), std::ios::binary) << list[i];
    }
  }
}

TEST(FuzzSeeds, EveryTargetHasASmallSeedCorpusInTheRepository) {
  std::set<std::string> targets;
  // The iterator does not descend, so only .cpp files directly in the fuzz folder count as
  // targets, named without their extension.
  for (const auto& e : fs::directory_iterator(kFuzzDir))
    if (e.path().extension() == ".cpp") targets.insert(e.path().stem().string());
  // With no targets found, the loop below would check nothing and pass.
  ASSERT_FALSE(targets.empty());
  // Compares numbers only; the names are used below to find the corpus folders.
  EXPECT_EQ(targets.size(), make_seeds().size()) << "a target without built seeds";
  std::uintmax_t total = 0;
  for (const auto& t : targets) {
    const fs::path dir = kFuzzDir / "corpus" / t;
    std::size_t files = 0;
    // Iterating a missing folder would throw. With this check the count stays 0 and the failure
    // names the target.
    if (fs::is_directory(dir)) {
      for (const auto& e : fs::directory_iterator(dir)) {
        ++files;
        total += fs::file_size(e.path());
      }
    }
    EXPECT_GT(files, 0u) << t;
  }
  // The limit of 1048576 bytes is for all corpora together, not for each target.
  EXPECT_LT(total, 1u << 20);
}

}  // namespace
}  // namespace orlind
