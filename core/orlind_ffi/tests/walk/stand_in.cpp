// Other people's devices for a walk through the running app: accounts on a running service
// (the local service of scripts/run), each a messenger of the product library reached only
// through its call interface, as library.h does it. It stands for an account's phone (which
// makes backups, where this desktop makes none) and for that account's contacts. Not a test:
// a walker drives it by lines on its input and reads one answer line per command.
//
//   orlind-walk-stand-in URL SIGNING_KEY SERVICE_LOG FOLDER
//
//   register NAME PHONE         a new account under the code the service logs; "registered
//                               NAME USER DEVICE"
//   profile NAME SHOWN          sets NAME's profile name; "ok"
//   send NAME OTHER TEXT...     NAME writes to OTHER, which receives it; "sent ID"
//   backup NAME                 a new root key and a backup under it; "backup GENERATION KEYID
//                               KEY" (the key in base64: these are throw-away local accounts,
//                               and the walker hands the key on as a person's keychain would)
//   keys NAME                   what the service holds: "keys SERVER=<id> ORPHAN=<id>
//                               CURRENT=<id> GENERATION=<n>" (ids in hex, "-" for none)
//   give NAME KEY               NAME hands KEY (base64, as `backup` prints it) over to a new
//                               device: "give <code text>"; the hand-off then goes on here
//                               until the other device has taken the key, or for the taker's
//                               wait at most
//   given NAME                  how that hand-off went: "given true", "given waiting",
//                               "given false" (the wait ran out) or "failed <why>"
//   quit                        ends; the messengers close
//
// A failure answers "failed <why>". Everything it says besides the answers goes to stderr.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/library.h"
#include "util/encoding.h"

namespace orlind::ffi::e2e {
namespace {

// A key being handed over: the give session and what its steps said so far.
struct Giving {
  std::uint64_t handle = 0;
  std::thread steps;
  std::mutex lock;
  std::string state = "waiting";
};

struct Person {
  DeviceCredentials account;
  std::string phone;
  std::string dir;
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
  std::thread reader;
  std::unique_ptr<Giving> giving;
};

std::string hex(const wire::Bytes& b) {
  if (b.empty()) return "-";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

class StandIn {
 public:
  StandIn(std::string url, std::string signing_key, std::string log, std::string folder)
      : url_(std::move(url)), key_(std::move(signing_key)), log_(std::move(log)),
        folder_(std::move(folder)) {}

  std::string run(const std::string& line) {
    std::istringstream words(line);
    std::string command, name;
    words >> command >> name;
    if (command == "register") {
      std::string phone;
      words >> phone;
      return add(name, phone);
    }
    Person* p = find(name);
    if (p == nullptr) return "failed no such person '" + name + "'";
    if (command == "profile") {
      std::string shown;
      std::getline(words >> std::ws, shown);
      auto set = lib().call<fn::Messenger_set_my_profile>(p->handle, Profile{shown, std::nullopt});
      return set ? "ok" : "failed " + why(set);
    }
    if (command == "send") {
      std::string other, text;
      words >> other;
      std::getline(words >> std::ws, text);
      Person* to = find(other);
      if (to == nullptr) return "failed no such person '" + other + "'";
      return send(*p, *to, text);
    }
    if (command == "backup") {
      const auto key = lib().call<fn::backup_backup_new_key>(std::nullopt, p->account.user_id);
      if (!key) return "failed " + why(key);
      auto up = lib().call<fn::backup_backup_upload>(p->handle, *key);
      if (!up) return "failed " + why(up);
      if (up->last_error) return "failed " + *up->last_error;
      return "backup " + std::to_string(up->generation) + " " +
             hex(wire::Bytes(key->begin() + 1, key->begin() + 9)) + " " + util::to_base64(*key);
    }
    if (command == "keys") {
      auto remote = lib().call<fn::backup_e2e_backup_remote_state>(p->handle);
      if (!remote) return "failed " + why(remote);
      auto status = lib().call<fn::backup_backup_status>(p->handle);
      if (!status) return "failed " + why(status);
      return "keys SERVER=" + hex(remote->current_key_id) + " ORPHAN=" +
             hex(remote->orphan_key_id) + " CURRENT=" + hex(remote->key_id) +
             " GENERATION=" + std::to_string(status->generation);
    }
    if (command == "give") {
      std::string text;
      words >> text;
      return give(*p, text);
    }
    if (command == "given") {
      if (!p->giving) return "failed nothing given by '" + name + "'";
      const std::scoped_lock held(p->giving->lock);
      return p->giving->state.starts_with("failed") ? p->giving->state
                                                    : "given " + p->giving->state;
    }
    return "failed unknown command '" + command + "'";
  }

  void close() {
    for (auto& [name, p] : people_) {
      if (p->giving) {
        if (p->giving->steps.joinable()) p->giving->steps.join();
        (void)lib().call<fn::BackupHandoff_cancel>(p->giving->handle);
        lib().release_handoff(p->giving->handle);
      }
      (void)lib().call<fn::Messenger_close>(p->handle);
      lib().release_messenger(p->handle);
    }
    people_.clear();
  }

 private:
  Person* find(const std::string& name) {
    auto it = people_.find(name);
    return it == people_.end() ? nullptr : it->second.get();
  }

  // The code the service logged for the phone after `from` bytes of its log, waiting for it.
  std::optional<std::string> code_in_log(const std::string& phone, std::streamoff from) {
    const std::string mark = "verification code for " + phone + ": ";
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in(log_);
      in.seekg(from);
      std::string l;
      while (std::getline(in, l))
        if (auto at = l.find(mark); at != std::string::npos) return l.substr(at + mark.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  std::string add(const std::string& name, const std::string& phone) {
    if (name.empty() || phone.empty() || find(name)) return "failed register NAME PHONE";
    std::streamoff from = 0;
    if (std::ifstream in(log_, std::ios::ate); in) from = in.tellg();
    auto sent = lib().call<fn::accounts_request_verification_code>(
        std::nullopt, url_, std::vector<std::string>{}, phone, false, std::string("en"));
    if (!sent) return "failed code: " + why(sent);
    const auto code = code_in_log(phone, from);
    if (!code) return "failed no code in " + log_;
    auto registered = lib().call<fn::accounts_register_device>(
        std::nullopt, url_, std::vector<std::string>{}, phone, *code, std::string("phone"));
    if (!registered) return "failed register: " + why(registered);
    auto p = std::make_unique<Person>();
    p->account = *registered;
    p->phone = phone;
    p->dir = folder_ + "/" + name;
    std::filesystem::create_directories(p->dir);
    MessengerConfig c;
    c.data_dir = p->dir;
    c.server_url = url_;
    c.user_id = p->account.user_id;
    c.device_id = p->account.device_id;
    c.device_token = p->account.device_token;
    c.store_key = wire::Bytes(32, 0x42);
    c.phone = phone;
    c.signing_key = key_;
    c.app_version = "1.0.0+1";
    auto opened = lib().call<fn::Messenger_open>(std::nullopt, c);
    if (!opened) return "failed open: " + why(opened);
    p->handle = *opened;
    p->events = std::make_unique<EventStream>(lib().new_port());
    auto streaming = lib().call<fn::Messenger_events>(p->handle, std::to_string(p->events->port()));
    if (!streaming) return "failed events: " + why(streaming);
    if (!wait_connected(p->handle, *p->events)) return "failed not connected";
    const std::string answer = "registered " + name + " " + p->account.user_id + " " +
                               std::to_string(p->account.device_id);
    people_[name] = std::move(p);
    return answer;
  }

  // Starts the hand-off and answers with its code; its steps run on, each waiting for the
  // other device for a while, until it has taken the key or the taker's wait is over.
  std::string give(Person& p, const std::string& text) {
    if (p.giving) return "failed '" + text + "': one hand-off at a time";
    const auto key = util::from_base64(text);
    if (!key) return "failed give NAME KEY: the key is not base64";
    auto handoff = lib().call<fn::backup_e2e_backup_handoff_give>(p.handle, *key);
    if (!handoff) return "failed give: " + why(handoff);
    auto qr = lib().call<fn::BackupHandoff_qr_text>(*handoff);
    if (!qr) {
      lib().release_handoff(*handoff);
      return "failed code: " + why(qr);
    }
    p.giving = std::make_unique<Giving>();
    Giving& g = *p.giving;
    g.handle = *handoff;
    g.steps = std::thread([&g] {
      const auto until = std::chrono::steady_clock::now() + kTakerWait;
      std::string state = "false";
      while (std::chrono::steady_clock::now() < until) {
        auto taken = lib().call<fn::BackupHandoff_step>(g.handle, std::uint32_t{25000});
        if (!taken) {
          state = "failed step: " + why(taken);
          break;
        }
        if (*taken) {
          state = "true";
          break;
        }
      }
      std::cerr << "give: " << state << std::endl;
      const std::scoped_lock held(g.lock);
      g.state = state;
    });
    return "give " + *qr;
  }

  // A fresh account's keys reach the service a moment after it connects: a send that finds
  // none yet is tried again, within the bound.
  std::string send(Person& from, Person& to, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    std::string last;
    for (;;) {
      auto sent = lib().call<fn::Messenger_send_text>(from.handle, to.account.user_id, text,
                                                      std::optional<std::string>{});
      if (sent) {
        // A busy machine can take longer than one wait: a few, then the chat itself.
        for (int wait = 0; wait < 4; ++wait) {
          if (to.events->wait_for([&](const MessengerEvent& e) {
                return e.kind == MessengerEventKind::message_added && e.message &&
                       e.message->text == text && !e.message->outgoing;
              }))
            return "sent " + sent->id;
        }
        auto page = lib().call<fn::Messenger_list_messages>(to.handle, from.account.user_id,
                                                            std::optional<std::string>{}, 50u);
        if (page)
          for (const auto& m : *page)
            if (m.text == text && !m.outgoing) return "sent " + sent->id;
        return "failed not received";
      }
      last = why(sent);
      if (std::chrono::steady_clock::now() > until) return "failed send: " + last;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  // As long as a taking device waits for the giver.
  static constexpr std::chrono::seconds kTakerWait{180};

  std::string url_, key_, log_, folder_;
  std::map<std::string, std::unique_ptr<Person>> people_;
};

}  // namespace
}  // namespace orlind::ffi::e2e

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: orlind-walk-stand-in URL SIGNING_KEY SERVICE_LOG FOLDER\n";
    return 2;
  }
  using orlind::ffi::e2e::lib;
  (void)lib();
  {
    orlind::ffi::e2e::StandIn stand_in(argv[1], argv[2], argv[3], argv[4]);
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      if (line.empty()) continue;
      std::cout << stand_in.run(line) << std::endl;
    }
    stand_in.close();
  }
  lib().shutdown();
  return 0;
}
