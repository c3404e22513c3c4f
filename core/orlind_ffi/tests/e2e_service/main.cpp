// The test service for the library's end-to-end test, in a process of its own: the
// library carries its own copy of the core's generated protocol types, which cannot
// share a process with a second copy. With ORLIND_E2E_TURN_FILE set, the relay credentials
// it hands out name the one relay of that file ("<url> <user> <password>").
//
// Prints "ws <url>", "http <url>", "signing-key <base64>", then one "device <phone> <user> <device>
// <token>" per phone given as an argument, then "ready". Then answers one line per
// command line read from standard input, until it closes:
//   keys <user> <device>          "keys <ed25519 hex> <curve25519 hex>" once published,
//                                 "none" when not within the wait
//   connected <user> <device>     "yes" once connected, "no" when not within the wait
//   disconnected <user> <device>  "yes" once no longer connected, "no" otherwise
//   add <phone>                   another device line
//   code <phone>                  "code <digits>", the code last sent to the number and not
//                                 yet used, or "none"
//   pin <phone> <digits>          sets the account's registration PIN; "ok"
//   approve <phone>               grants the account's pending sign-in approvals, as its
//                                 other device would; "approved <n>"
//   shift <seconds>               moves the service's clock on (code, challenge and recovery
//                                 times); "ok"
//   lookup-quota <n>              distinct numbers an account may look up per day; "ok"
//   registered <user> <device> <n> [<push>] [<voip>]
//                                 "yes <count>" once the device uploaded push tokens at least
//                                 n times, the last naming these two; else "no <count> <last>"
//   turn <ttl_s> <code>           relay credentials live ttl_s; a code other than 0 refuses
//                                 TurnRequest with that error code instead; "ok"
//   turn-requests <user> <device> "count <n>", the TurnRequests the device made
//   stall|resume <user> <device>  stops or resumes the device's session; "ok"
//   drop <user> <device>          closes the device's session; "ok"
//   remove <user> <device>        revokes the device, as when it was lost; "ok"
//   manifest <payload json>       serves the payload, signed, as the release manifest; "ok"
//   tampered <payload json>       serves a manifest whose payload no longer matches its
//                                 signature; "ok"
//   document <path> <payload json>
//                                 serves the payload, signed, at that path; "ok"
//   package <path> <file>         serves the file's bytes at that path, with ranges; "ok"
//   package-fault <path> <cut|stall|whole|extra|status> <n>
//                                 the next request of the path misbehaves (n bytes, or the
//                                 status for "status"); "ok"
//   package-ranges <path>         "ranges <count>" and each request's range header ("-" none)
//   blocklist <user>              "blocked" and the user ids of the account's block list
//   reports                       "reports <json>": every report filed, in arrival order
//   safety-answer <target> <status> <hex body>
//                                 the next call of that safety path answers this; "ok"
//   deleted <user>                "yes" when the account was deleted, else "no"
//   safety-calls <user> <target> <n>
//                                 "yes" once the user's devices made n calls of that safety
//                                 path, "no" when not within the wait
//   acknowledged <user> <device>  "yes" once the device acknowledged everything handed to
//                                 it, "no" when not within the wait
//   bots-refuse <status> <code> <retry_s> <times>
//                                 the next bot and provisioner calls get that error; "ok"
//   provisioned-bot <token> <name>
//                                 makes a bot with a provisioner's token, as an agent
//                                 program would; "bot <user id>" or "failed"
//   bot-for <user> <device> <name>
//                                 makes a bot owned by the account with that device's token;
//                                 "bot <user id> <device id> <device token>" or "failed"
//   pstn-call <call> <wav> <from> <max_secs> <attestation> <fault> <tail_ms>
//                                 stages a phone-link call: the caller plays the 16-bit mono
//                                 8000-Hz WAV file, then tail_ms of silence, then hangs up;
//                                 "-" leaves a start member null; fault is none, bad-frames,
//                                 huge-control or drop; "ok" or "failed"
//   pstn-say <call> <wav>         the caller of a staged or running call says the WAV file's
//                                 audio (as for pstn-call) after what it has still to play;
//                                 its tail of silence starts again after it; "ok", or
//                                 "failed" for an unknown or finished call or a bad file
//   pstn-hangup <call>            the caller of a running call hangs up at its next frame;
//                                 "ok", or "failed" when the call is not running
//   pstn-heard <call> <wav>       once the call is over (within the wait), writes what the
//                                 device sent as a WAV file like the above and answers
//                                 "heard <frames> <odd sizes> <clears> <ends> <others>
//                                 <ended by>"; "none" when the call did not end
//   pstn-replies <call>           after pstn-heard: "replies <n> <µs>...", for each stretch of
//                                 the caller's voice the time from its last voiced frame to
//                                 the device's next frame, "-" when the device was still
//                                 talking or did not answer; "none" for an unfinished call
//   pstn-duty <available 0|1> <number> <forward_all_seen_at> <last reason> <last at>
//                                 what "/v1/pstn/secretary" answers besides the duty; "-"
//                                 leaves a member out, "null" sends forward_all_seen_at as
//                                 null; "ok"
//   pstn-duty-fail <status>       every later switch (POST) of "/v1/pstn/secretary" answers
//                                 that HTTP status, 0 again as usual; "ok"
//   pstn-voicemail <user> <file> <from> [<mime>] [<received_at>]
//                                 leaves a voice message for the account with the file's bytes
//                                 as its audio; from "-" is a hidden number; mime defaults to
//                                 audio/wav, received_at to now; "voicemail <id>" or "failed"
//   pstn-voicemail-fault <list|audio|delete> <status> <times>
//                                 the next requests of that kind answer the status; "ok"
//   pstn-voicemail-count <user>   "voicemail <held> <lists> <audios> <deletes>": the account's
//                                 messages still held, and the requests of every account
//   rootkey <user>                "rootkey <hex>": a new backup root key of the account, in
//                                 its 57-byte form
//   generation <user> <kind> <key id hex>
//                                 the service lists a backup generation of that kind under
//                                 the key id; "ok"
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "account/accounts_client.h"
#include "account/pin_key.h"
#include "labels/labels.h"
#include "messenger/records/backup/root_key.h"
#include "pstn_caller.h"
#include "pstn_voicemail.h"
#include "service.h"
#include "util/encoding.h"

namespace {

using orlind::testsvc::Address;
using orlind::testsvc::Hub;
using orlind::testsvc::TestService;

constexpr std::chrono::seconds kWait{30};

std::string hex(const std::string& bytes) {
  return orlind::util::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool add(TestService& svc, const std::string& phone) {
  auto c = svc.add_device(phone, "e2e");
  if (!c) return false;
  std::cout << "device " << phone << " " << c->user_id() << " " << c->device_id() << " "
            << c->device_token() << "\n";
  return true;
}

// A filed report as the tests read it: every field, byte strings as hex.
nlohmann::json report_json(const Hub::FiledReport& filed) {
  const auto& r = filed.report;
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& m : r.messages()) {
    nlohmann::json media = nlohmann::json::array();
    for (const auto& x : m.media())
      media.push_back({{"blob_id", x.blob_id()}, {"key", hex(x.key())}, {"digest", hex(x.digest())},
                       {"mime_type", x.mime_type()}, {"size", x.size()}, {"kind", x.kind()},
                       {"file_name", x.file_name()}});
    messages.push_back({{"id", m.message_id()}, {"sender", m.sender()}, {"at_ms", m.at_ms()},
                        {"text", m.text()}, {"outgoing", m.outgoing()}, {"media", media}});
  }
  return {{"reporter", filed.reporter}, {"user_id", r.user_id()}, {"group_id", hex(r.group_id())},
          {"kind", static_cast<int>(r.kind())}, {"reason", static_cast<int>(r.reason())},
          {"comment", r.comment()}, {"media_omitted", r.media_omitted()},
          {"group_name", r.group_name()}, {"client", r.client()}, {"messages", messages}};
}

}  // namespace

int main(int argc, char** argv) {
  orlind::testsvc::Options options;
  options.ice_servers = {
      {{"turn:127.0.0.1:3478?transport=udp", "stun:127.0.0.1:3478"}, "relay-user", "relay-secret"},
      {{}, "dropped", "no urls"}};
  // A relay of the test's own instead: a file naming its URL, user and password on one line
  // (a file, so the password stays off command lines and environments).
  if (const char* relay = std::getenv("ORLIND_E2E_TURN_FILE"); relay && *relay) {
    std::ifstream file(relay);
    std::string url, user, password;
    if (!(file >> url >> user >> password)) {
      std::cerr << "e2e service: unreadable relay file\n";
      return 1;
    }
    options.ice_servers = {{{url}, user, password}};
  }
  options.turn_ttl_s = 7200;
  auto svc = TestService::start(std::move(options));
  if (!svc) {
    std::cerr << "e2e service: " << svc.error().message << "\n";
    return 1;
  }
  std::cout << "ws " << (*svc)->ws_url() << "\n"
            << "http " << (*svc)->http_url() << "\n"
            << "signing-key " << (*svc)->signing_key_base64() << "\n";
  for (int i = 1; i < argc; ++i)
    if (!add(**svc, argv[i])) return 1;
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    Address at;
    in >> command;
    if (command == "add") {
      std::string phone;
      in >> phone;
      if (!add(**svc, phone)) std::cout << "failed\n";
    } else if (command == "code") {
      std::string phone;
      in >> phone;
      auto code = (*svc)->verification_code(phone);
      std::cout << (code && *code ? "code " + **code : std::string("none")) << "\n";
    } else if (command == "pin") {
      std::string phone, pin;
      in >> phone >> pin;
      auto key = orlind::account::accounts::derive_pin_key_with(
          orlind::labels::registration_lock_label, pin, phone);
      bool set = false;
      if (key) {
        std::string bytes(reinterpret_cast<const char*>(key->data()), key->size());
        set = (*svc)->set_pin_key(phone, std::move(bytes)).has_value();
      }
      std::cout << (set ? "ok" : "failed") << "\n";
    } else if (command == "approve") {
      std::string phone;
      in >> phone;
      auto granted = (*svc)->approve_logins(phone);
      std::cout << (granted ? "approved " + std::to_string(*granted) : std::string("failed"))
                << "\n";
    } else if (command == "shift") {
      std::int64_t seconds = 0;
      in >> seconds;
      const bool moved = in && (*svc)->shift_clock(std::chrono::seconds(seconds)).has_value();
      std::cout << (moved ? "ok" : "failed") << "\n";
    } else if (command == "pstn-call") {
      std::string call, wav, from, max_secs, attestation, fault;
      long tail_ms = 0;
      in >> call >> wav >> from >> max_secs >> attestation >> fault >> tail_ms;
      std::ifstream file(wav, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      const auto samples = orlind::testsvc::read_phone_wav(bytes);
      using orlind::testsvc::PstnFault;
      const std::map<std::string, PstnFault> faults = {{"none", PstnFault::none},
                                                       {"bad-frames", PstnFault::bad_frames},
                                                       {"huge-control", PstnFault::huge_control},
                                                       {"drop", PstnFault::drop_mid_turn}};
      if (!in || !samples || !faults.contains(fault)) {
        std::cout << "failed\n";
      } else {
        orlind::testsvc::PstnCallScript script;
        script.audio = orlind::testsvc::pcm_to_mulaw(*samples);
        if (from != "-") script.from = from;
        if (max_secs != "-") script.max_secs = std::stoll(max_secs);
        if (attestation != "-") script.attestation = attestation;
        script.fault = faults.at(fault);
        script.tail = std::chrono::milliseconds(tail_ms);
        const bool staged =
            (*svc)
                ->change_pstn([&](orlind::testsvc::PstnDesk& d) { d.scripts[call] = script; })
                .has_value();
        std::cout << (staged ? "ok" : "failed") << "\n";
      }
    } else if (command == "pstn-say" || command == "pstn-hangup") {
      std::string call, wav;
      in >> call;
      std::optional<std::vector<std::int16_t>> samples;
      if (command == "pstn-say") {
        in >> wav;
        std::ifstream file(wav, std::ios::binary);
        samples = orlind::testsvc::read_phone_wav(
            std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
      }
      bool cued = false;
      if (in && (samples || command == "pstn-hangup")) {
        const std::string audio = samples ? orlind::testsvc::pcm_to_mulaw(*samples) : "";
        (*svc)
            ->change_pstn([&](orlind::testsvc::PstnDesk& d) {
              const auto staged = d.scripts.find(call);
              const auto running = d.calls.find(call);
              if (staged != d.scripts.end() && samples) {
                staged->second.audio += audio;
                cued = true;
              } else if (running != d.calls.end() && !running->second.finished) {
                auto& cue = d.cues[call];
                cue.audio += audio;
                cue.hang_up = cue.hang_up || !samples;
                cued = true;
              }
            })
            .has_value();
      }
      std::cout << (cued ? "ok" : "failed") << "\n";
    } else if (command == "pstn-duty") {
      int available = 1;
      std::string number, seen, reason, at;
      in >> available >> number >> seen >> reason >> at;
      const bool set = in && (*svc)
                                 ->change_pstn([&](orlind::testsvc::PstnDesk& d) {
                                   d.duty.available = available != 0;
                                   d.duty.number = number == "-" ? "" : number;
                                   d.duty.forward_all_seen_at.reset();
                                   if (seen == "null")
                                     d.duty.forward_all_seen_at = "";
                                   else if (seen != "-")
                                     d.duty.forward_all_seen_at = seen;
                                   d.duty.last_diversion_reason = reason == "-" ? "" : reason;
                                   d.duty.last_diversion_at = at == "-" ? "" : at;
                                 })
                                 .has_value();
      std::cout << (set ? "ok" : "failed") << "\n";
    } else if (command == "pstn-duty-fail") {
      unsigned status = 0;
      in >> status;
      const bool set = in && (status == 0 || (status >= 400 && status <= 599)) &&
                       (*svc)
                           ->change_pstn([&](orlind::testsvc::PstnDesk& d) { d.duty.fail_status = status; })
                           .has_value();
      std::cout << (set ? "ok" : "failed") << "\n";
    } else if (command == "pstn-heard") {
      std::string call, wav;
      in >> call >> wav;
      const bool over = (*svc)->wait_until(
          [&](const Hub& hub) {
            const auto it = hub.pstn().calls.find(call);
            return it != hub.pstn().calls.end() && it->second.finished;
          },
          kWait);
      orlind::testsvc::PstnCallRecord record;
      if (over) (*svc)->inspect([&](const Hub& hub) { record = hub.pstn().calls.at(call); });
      if (!over) {
        std::cout << "none\n";
      } else {
        std::ofstream(wav, std::ios::binary)
            << orlind::testsvc::phone_wav(orlind::testsvc::mulaw_to_pcm(record.heard));
        std::cout << "heard " << record.frames << " " << record.odd_frames << " " << record.clears
                  << " " << record.ends << " " << record.other_texts << " " << record.ended_by
                  << "\n";
      }
    } else if (command == "pstn-replies") {
      // After "pstn-heard": per stretch of the caller's voice, the reply's delay in
      // microseconds, "-" when there is none to measure.
      std::string call;
      in >> call;
      std::vector<std::optional<std::int64_t>> delays;
      bool known = false;
      (*svc)->inspect([&](const Hub& hub) {
        const auto it = hub.pstn().calls.find(call);
        known = it != hub.pstn().calls.end() && it->second.finished;
        if (known) delays = orlind::testsvc::pstn_reply_delays(it->second);
      });
      if (!known) {
        std::cout << "none\n";
      } else {
        std::cout << "replies " << delays.size();
        for (const auto& d : delays) std::cout << " " << (d ? std::to_string(*d) : "-");
        std::cout << "\n";
      }
    } else if (command == "pstn-voicemail") {
      std::string user, file, from, mime, received_at;
      in >> user >> file >> from;
      const bool read = static_cast<bool>(in);
      if (!(in >> mime)) mime = "audio/wav";
      if (!(in >> received_at)) {
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        received_at = stamp;
      }
      std::ifstream in_file(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in_file)),
                              std::istreambuf_iterator<char>());
      std::string id;
      if (read && in_file)
        (void)(*svc)->change_pstn([&](orlind::testsvc::PstnDesk& d) {
          id = orlind::testsvc::leave_pstn_voicemail(
              d, user, from == "-" ? std::nullopt : std::optional(from), mime, received_at, bytes);
        });
      std::cout << (id.empty() ? std::string("failed") : "voicemail " + id) << "\n";
    } else if (command == "pstn-voicemail-fault") {
      std::string kind;
      unsigned status = 0, times = 0;
      in >> kind >> status >> times;
      const bool set = in && (*svc)
                                 ->change_pstn([&](orlind::testsvc::PstnDesk& d) {
                                   auto& staged = d.voicemail.faults[kind];
                                   staged.insert(staged.end(), times, status);
                                 })
                                 .has_value();
      std::cout << (set ? "ok" : "failed") << "\n";
    } else if (command == "pstn-voicemail-count") {
      std::string user;
      in >> user;
      std::size_t held = 0;
      orlind::testsvc::PstnVoicemailDesk counts;
      (void)(*svc)->inspect([&](const Hub& hub) {
        counts.lists = hub.pstn().voicemail.lists;
        counts.audios = hub.pstn().voicemail.audios;
        counts.deletes = hub.pstn().voicemail.deletes;
        for (const auto& v : hub.pstn().voicemail.held) held += v.user == user ? 1 : 0;
      });
      std::cout << "voicemail " << held << " " << counts.lists << " " << counts.audios << " "
                << counts.deletes << "\n";
    } else if (command == "lookup-quota") {
      std::size_t numbers = 0;
      in >> numbers;
      std::cout << (in && (*svc)->set_lookup_quota(numbers) ? "ok" : "failed") << "\n";
    } else if (command == "rootkey") {
      std::string user;
      in >> user;
      const auto form = orlind::messenger::backup::RootKey::generate(user).encode();
      std::cout << "rootkey " << orlind::util::to_hex(form.view()) << "\n";
    } else if (command == "generation") {
      std::string user, key_id;
      int kind = 0;
      in >> user >> kind >> key_id;
      auto id = orlind::util::from_hex(key_id);
      orlind::v1::BackupGeneration g;
      g.set_generation(1);
      g.set_kind(kind);
      if (id) g.set_key_id(std::string(id->begin(), id->end()));
      std::cout << (id && (*svc)->add_backup_generation(user, g) ? "ok" : "failed") << "\n";
    } else if (command == "keys") {
      in >> at.user_id >> at.device_id;
      std::string found = "none";
      (*svc)->wait_until(
          [&](const Hub& hub) {
            const auto* d = hub.device(at);
            if (d && d->keys) found = "keys " + hex(d->keys->ed25519()) + " " + hex(d->keys->curve25519());
            return found != "none";
          },
          kWait);
      std::cout << found << "\n";
    } else if (command == "blobs") {
      std::size_t count = 0;
      (*svc)->wait_until([&](const Hub& hub) {
        count = hub.blob_count();
        return true;
      }, kWait);
      std::cout << "blobs " << count << "\n";
    } else if (command == "connected" || command == "disconnected") {
      in >> at.user_id >> at.device_id;
      const bool want = command == "connected";
      const bool met = (*svc)->wait_until(
          [&](const Hub& hub) { return hub.connected(at) == want; }, kWait);
      std::cout << (met ? "yes" : "no") << "\n";
    } else if (command == "registered") {
      std::uint64_t at_least = 0;
      std::string want;
      in >> at.user_id >> at.device_id >> at_least;
      std::getline(in >> std::ws, want);
      std::string now;
      std::uint64_t count = 0;
      const bool met = (*svc)->wait_until(
          [&](const Hub& hub) {
            const auto* d = hub.device(at);
            if (!d) return false;
            count = d->token_uploads;
            now = "[" + d->push_token + "] [" + d->voip_token + "]";
            return count >= at_least && now == want;
          },
          kWait);
      std::cout << (met ? "yes " : "no ") << count << (met ? "" : " " + now) << "\n";
    } else if (command == "turn") {
      std::uint32_t ttl_s = 0, code = 0;
      in >> ttl_s >> code;
      std::cout << ((*svc)->set_turn_answer(ttl_s, code) ? "ok" : "failed") << "\n";
    } else if (command == "turn-requests") {
      in >> at.user_id >> at.device_id;
      std::uint64_t n = 0;
      (void)(*svc)->inspect([&](const Hub& hub) {
        if (const auto* d = hub.device(at)) n = d->turn_requests;
      });
      std::cout << "count " << n << "\n";
    } else if (command == "stall" || command == "resume") {
      in >> at.user_id >> at.device_id;
      std::cout << ((*svc)->stall(at, command == "stall") ? "ok" : "failed") << "\n";
    } else if (command == "remove") {
      // A lost device: revoked, so that the account's list holds only its newer devices.
      in >> at.user_id >> at.device_id;
      std::cout << ((*svc)->remove_device(at) ? "ok" : "failed") << "\n";
    } else if (command == "drop") {
      in >> at.user_id >> at.device_id;
      std::cout << ((*svc)->close_connection(at, 1001) ? "ok" : "failed") << "\n";
    } else if (command == "manifest" || command == "tampered") {
      // The rest of the line is the payload JSON; a tampered document keeps the signature
      // of the payload but carries another one.
      std::string payload;
      std::getline(in >> std::ws, payload);
      bool done = false;
      if (command == "manifest") {
        done = (*svc)->set_document("/download/latest.json", payload).has_value();
      } else {
        auto doc = nlohmann::json::parse((*svc)->sign_document(payload));
        const std::string other = payload + " ";
        doc["payload"] = orlind::util::to_base64(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(other.data()), other.size()));
        done = (*svc)->set_raw_document("/download/latest.json", doc.dump()).has_value();
      }
      std::cout << (done ? "ok" : "failed") << "\n";
    } else if (command == "document") {
      std::string path, payload;
      in >> path;
      std::getline(in >> std::ws, payload);
      std::cout << ((*svc)->set_document(path, payload) ? "ok" : "failed") << "\n";
    } else if (command == "package") {
      std::string path, file;
      in >> path >> file;
      std::ifstream f(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      const bool done = f.good() || f.eof();
      std::cout << (done && (*svc)->change_packages([&](orlind::testsvc::ReleasePackages& p) {
                      p.files[path] = bytes;
                      p.faults.erase(path);
                    })
                        ? "ok"
                        : "failed")
                << "\n";
    } else if (command == "package-fault") {
      std::string path, kind;
      std::uint64_t n = 0;
      in >> path >> kind >> n;
      using Kind = orlind::testsvc::PackageFault::Kind;
      orlind::testsvc::PackageFault fault;
      fault.at = n;
      fault.status = static_cast<unsigned>(n);
      bool known = true;
      if (kind == "cut") fault.kind = Kind::cut;
      else if (kind == "stall") fault.kind = Kind::stall;
      else if (kind == "whole") fault.kind = Kind::whole;
      else if (kind == "extra") fault.kind = Kind::extra;
      else if (kind == "status") fault.kind = Kind::status;
      else known = false;
      std::cout << (known && (*svc)->change_packages([&](orlind::testsvc::ReleasePackages& p) {
                      p.faults[path].push_back(fault);
                    })
                        ? "ok"
                        : "failed")
                << "\n";
    } else if (command == "package-ranges") {
      std::string path, out;
      std::size_t count = 0;
      in >> path;
      (void)(*svc)->inspect([&](const Hub& hub) {
        const auto& all = hub.release_packages().ranges;
        if (auto it = all.find(path); it != all.end()) {
          count = it->second.size();
          for (const auto& r : it->second) out += " " + (r.empty() ? std::string("-") : r);
        }
      });
      std::cout << "ranges " << count << out << "\n";
    } else if (command == "blocklist") {
      std::string user;
      in >> user;
      std::string ids;
      (void)(*svc)->inspect([&](const Hub& hub) {
        if (const auto* list = hub.block_list(user))
          for (const auto& u : list->users()) ids += " " + u.user_id();
      });
      std::cout << "blocked" << ids << "\n";
    } else if (command == "reports") {
      nlohmann::json all = nlohmann::json::array();
      (void)(*svc)->inspect([&](const Hub& hub) {
        for (const auto& filed : hub.reports()) all.push_back(report_json(filed));
      });
      std::cout << "reports " << all.dump() << "\n";
    } else if (command == "safety-answer") {
      std::string target, body_hex;
      unsigned status = 0;
      in >> target >> status >> body_hex;
      auto body = orlind::util::from_hex(body_hex == "-" ? std::string() : body_hex);
      const bool done =
          in && body &&
          (*svc)
              ->queue_safety_answer(target, orlind::testsvc::HttpAnswer{status, "application/x-protobuf",
                                                                        std::string(body->begin(), body->end())})
              .has_value();
      std::cout << (done ? "ok" : "failed") << "\n";
    } else if (command == "safety-calls") {
      std::string user, target;
      std::uint64_t n = 0;
      in >> user >> target >> n;
      const bool met = (*svc)->wait_until(
          [&](const Hub& hub) { return hub.safety_calls(user, target) >= n; }, kWait);
      std::cout << (met ? "yes" : "no") << "\n";
    } else if (command == "acknowledged") {
      in >> at.user_id >> at.device_id;
      const bool met = (*svc)->wait_until(
          [&](const Hub& hub) {
            const auto* d = hub.device(at);
            return d != nullptr && d->inbox.empty();
          },
          kWait);
      std::cout << (met ? "yes" : "no") << "\n";
    } else if (command == "deleted") {
      std::string user;
      in >> user;
      bool deleted = false;
      (void)(*svc)->inspect([&](const Hub& hub) { deleted = hub.account_deleted(user); });
      std::cout << (deleted ? "yes" : "no") << "\n";
    } else if (command == "bots-refuse") {
      orlind::testsvc::BotRefusal refusal;
      std::uint32_t times = 1;
      in >> refusal.status >> refusal.code >> refusal.retry_after_s >> times;
      std::cout << (in && (*svc)->refuse_bot_calls(refusal, times) ? "ok" : "failed") << "\n";
    } else if (command == "provisioned-bot") {
      std::string token, name;
      in >> token >> name;
      orlind::v1::CreateBotRequest request;
      request.set_name(name);
      auto made = orlind::account::accounts::AccountsClient::create((*svc)->http_url())
                      .post_as<orlind::v1::BotCreated>(token, "/bots", request);
      std::cout << (made ? "bot " + made->user_id() : std::string("failed")) << "\n";
    } else if (command == "bot-for") {
      std::string name;
      in >> at.user_id >> at.device_id >> name;
      std::string token;
      (void)(*svc)->inspect([&](const Hub& hub) {
        if (const auto* d = hub.device(at); d && !d->revoked) token = d->token;
      });
      orlind::v1::CreateBotRequest request;
      request.set_name(name);
      auto made =
          token.empty()
              ? std::nullopt
              : std::optional(orlind::account::accounts::AccountsClient::create((*svc)->http_url())
                                  .post_as<orlind::v1::BotCreated>(token, "/bots", request));
      std::cout << (made && *made
                        ? "bot " + (*made)->user_id() + " " + std::to_string((*made)->device_id()) +
                              " " + (*made)->device_token()
                        : std::string("failed"))
                << "\n";
    } else {
      std::cout << "unknown\n";
    }
    std::cout << std::flush;
  }
  (*svc)->stop();
  return 0;
}
