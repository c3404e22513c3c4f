// The store side of the app feel benchmark (bench/app_feel.cpp), a program of its own: the
// app links no core code, so what is written or read here through the core runs apart.
//
//   bench_feel_store prepare DIR [--quick]
//     Registers a device on the local test service (its state kept in DIR/service), opens
//     the device's messenger once so its account is made and its keys published, then fills
//     the store through the store's own writers, in large transactions: 5,000 chats (one of
//     100,000 messages, 200 groups), 1,000,000 messages with media among them, 2,000
//     contacts. DIR/profile.txt says what the app needs to open it; written last, so a
//     profile without it is incomplete. --quick makes a small profile for a smoke run.
//   bench_feel_store open DIR CHAT
//     The bare reads: opens the store, reads the chat list as the messenger does and the
//     newest page of CHAT; prints "open_ms", "list_ms", "page_ms" and "chats" lines, and
//     "open_cpu_ns" and "list_cpu_ns", the thread's CPU time over the first two. Under
//     callgrind started with counting off, the open and the chat list are what it counts.
//   bench_feel_store cards DIR [ROUNDS]
//     The conference cards of the group chats, read in turns as a page of 100 messages per
//     chat and as one read of the cards; prints the medians of each.
//
// The fixture's store key sits in DIR/profile.txt (0600): the account is a throw-away one of
// a loopback service, and every run needs the key again to open the store.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "crypto/secret_bytes.h"
#include "legacy_groups.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/records/groups/legacy_record.h"
#include "service.h"
#include "store/store.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/encoding.h"
#include "util/uuid.h"

namespace {

namespace fs = std::filesystem;
using namespace orlind;
using Clock = std::chrono::steady_clock;

// The profile's folder is for this device only; the messenger makes its own sub-folders.
constexpr std::string_view kProfileName = "feel";
constexpr std::string_view kPhone = "+15550170001";

struct Shape {
  int chats = 5000;
  int groups = 200;
  int contacts = 2000;
  std::int64_t messages = 1'000'000;
  int big_chat = 100'000;
  int opened = 100;  // chats the memory run opens one after another
};

Shape quick_shape() {
  return Shape{
      .chats = 60, .groups = 5, .contacts = 40, .messages = 6000, .big_chat = 3000, .opened = 10};
}

// The CPU time of the calling thread, in nanoseconds.
long long thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

[[noreturn]] void die(const std::string& what) {
  std::cerr << "bench_feel_store: " << what << "\n";
  std::exit(1);
}

template <class T>
T must(std::expected<T, store::StoreError> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().message());
  return std::move(*r);
}
void must(std::expected<void, store::StoreError> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().message());
}

// The app's data folder of the profile, under the XDG data home the children get.
fs::path data_dir(const fs::path& dir) {
  return dir / "xdg-data" / "orlind" / ("profile-" + std::string(kProfileName));
}

struct Profile {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string token;
  std::vector<std::uint8_t> key;
  std::string big_chat;
  std::vector<std::string> opened;
};

std::optional<Profile> read_profile(const fs::path& dir) {
  std::ifstream in(dir / "profile.txt");
  if (!in) return std::nullopt;
  Profile p;
  std::string word;
  while (in >> word) {
    std::string value;
    in >> value;
    if (word == "user")
      p.user_id = value;
    else if (word == "device")
      p.device_id = static_cast<std::uint32_t>(std::stoul(value));
    else if (word == "token")
      p.token = value;
    else if (word == "key") {
      auto key = util::from_hex(value);
      if (key) p.key.assign(key->begin(), key->end());
    } else if (word == "big")
      p.big_chat = value;
    else if (word == "open")
      p.opened.push_back(value);
  }
  if (p.user_id.empty() || p.key.size() != 32 || p.big_chat.empty()) return std::nullopt;
  return p;
}

messenger::MessengerConfig config_of(const fs::path& dir, const Profile& p,
                                     const std::string& server_url) {
  messenger::MessengerConfig c;
  c.data_dir = data_dir(dir);
  c.server_url = server_url;
  c.user_id = p.user_id;
  c.device_id = p.device_id;
  c.device_token = p.token;
  c.store_key = crypto::SecretBytes(crypto::ByteView(p.key.data(), p.key.size()));
  c.phone = std::string(kPhone);
  return c;
}

// A text of an ordinary length: a few words to a long paragraph.
std::string text_of(std::mt19937_64& rng, std::int64_t n) {
  static const std::vector<std::string_view> words{
      "see",     "you",   "at",     "the",    "station", "tomorrow", "about", "ten",
      "I",       "think", "that",   "works",  "for",     "me",       "could", "we",
      "move",    "it",    "to",     "Friday", "lunch",   "was",      "great", "thanks",
      "sending", "the",   "photos", "later",  "tonight", "sounds",   "good"};
  const int count = 2 + static_cast<int>(rng() % 9) + (rng() % 10 == 0 ? 40 : 0);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += words[rng() % words.size()];
  }
  out += " #" + std::to_string(n);
  return out;
}

// An image that was never downloaded: what the chat shows before a tap.
store::StoredAttachment image_of(std::mt19937_64& rng, const std::vector<std::uint8_t>& thumb) {
  store::StoredAttachment a;
  a.kind = store::AttachmentKind::Image;
  a.mime_type = "image/jpeg";
  a.width = 1280;
  a.height = 960;
  if (!thumb.empty()) a.thumbnail = thumb;
  store::StoredVariant v;
  v.quality = store::MediaQuality::Standard;
  v.blob_id = util::Uuid::v4().to_string();
  v.size = 150'000 + rng() % 300'000;
  v.encrypted_size = v.size + 32;
  v.width = a.width;
  v.height = a.height;
  v.key.assign(64, static_cast<std::uint8_t>(rng()));
  v.digest.assign(32, static_cast<std::uint8_t>(rng()));
  v.mime_type = a.mime_type;
  a.variants.push_back(std::move(v));
  return a;
}

store::StoredAttachment file_of(std::mt19937_64& rng) {
  store::StoredAttachment a;
  a.kind = store::AttachmentKind::File;
  a.mime_type = "application/pdf";
  a.file_name = "report-" + std::to_string(rng() % 1000) + ".pdf";
  store::StoredVariant v;
  v.quality = store::MediaQuality::Original;
  v.blob_id = util::Uuid::v4().to_string();
  v.size = 20'000 + rng() % 2'000'000;
  v.encrypted_size = v.size + 32;
  v.key.assign(64, static_cast<std::uint8_t>(rng()));
  v.digest.assign(32, static_cast<std::uint8_t>(rng()));
  v.mime_type = a.mime_type;
  a.variants.push_back(std::move(v));
  return a;
}

struct Chat {
  std::string id;
  bool group = false;
  std::vector<std::string> members;  // groups: who else writes there
  std::int64_t messages = 0;
  std::int64_t last_at_ms = 0;
};

// How many messages each chat holds: the big one first, the rest spread unevenly.
std::vector<std::int64_t> counts_of(const Shape& shape, std::mt19937_64& rng) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(shape.chats), 0);
  counts[0] = shape.big_chat;
  const std::int64_t rest = shape.messages - shape.big_chat;
  std::vector<double> weight(counts.size(), 0);
  double sum = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    weight[i] = 0.2 + static_cast<double>(rng() % 1000) / 500.0;
    sum += weight[i];
  }
  std::int64_t given = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    counts[i] = std::max<std::int64_t>(1, static_cast<std::int64_t>(rest * weight[i] / sum));
    given += counts[i];
  }
  counts[1] += std::max<std::int64_t>(0, rest - given);
  return counts;
}

void write_messages(store::Store& db, const Chat& chat, std::mt19937_64& rng,
                    const std::vector<std::uint8_t>& thumb, std::int64_t& serial) {
  // Newest last; a gap of seconds to hours between messages, back from the last activity.
  std::vector<std::int64_t> times(static_cast<std::size_t>(chat.messages));
  std::int64_t t = chat.last_at_ms;
  for (auto it = times.rbegin(); it != times.rend(); ++it) {
    *it = t;
    t -= 5'000 + static_cast<std::int64_t>(rng() % (chat.messages > 10'000 ? 600'000 : 7'200'000));
  }
  for (std::int64_t i = 0; i < chat.messages; ++i) {
    store::StoredMessage m;
    m.peer = chat.id;
    m.id = util::Uuid::v4().to_string();
    m.sent_at = times[static_cast<std::size_t>(i)];
    m.outgoing = rng() % 2 == 0;
    m.status = m.outgoing ? store::MessageStatus::read : store::MessageStatus::delivered;
    if (chat.group && !m.outgoing) m.sender = chat.members[rng() % chat.members.size()];
    m.text = text_of(rng, serial++);
    const auto pick = rng() % 100;
    if (pick < 4) {
      m.attachment = image_of(rng, thumb);
      if (rng() % 2) m.text.clear();
    } else if (pick == 4) {
      m.attachment = file_of(rng);
    }
    if (!must(store::messages(db).insert(m), "insert message")) die("duplicate message id");
  }
}

void write_group(store::Store& db, const Chat& chat, int n) {
  v1::GroupState state;
  const auto id = messenger::groups::group_id(chat.id);
  if (!id) die("group id");
  state.set_group_id(*id);
  state.set_version(1);
  state.set_name("Group " + std::to_string(n));
  for (const auto& member : chat.members) {
    auto* m = state.add_members();
    m->set_user_id(member);
    m->set_role(0);
  }
  messenger::groups::GroupRecord record;
  const std::string bytes = state.SerializeAsString();
  record.state.assign(bytes.begin(), bytes.end());
  messenger::groups::Group g{chat.id, std::move(record), std::move(state)};
  must(g.save(db), "group");
}

void write_contact(store::Store& db, const std::string& user, int n) {
  must(store::contacts(db).set_phone(user, "+1555" + std::to_string(2'000'000 + n)),
       "contact phone");
  must(store::contacts(db).set_address_book_name(user, "Contact " + std::to_string(n)),
       "address book name");
  must(store::contacts(db).set_profile(user, "Profile " + std::to_string(n), std::nullopt,
                                       1'700'000'000'000),
       "profile");
}

// Registers the device and lets its messenger make and publish the account once.
Profile register_device(const fs::path& dir) {
  testsvc::Options options;
  options.state_file = (dir / "service" / "state").string();
  auto svc = testsvc::TestService::start(std::move(options));
  if (!svc) die("test service: " + svc.error().message);
  auto creds = (*svc)->add_device(std::string(kPhone), "feel laptop");
  if (!creds) die("add device: " + creds.error().message);
  Profile p;
  p.user_id = creds->user_id();
  p.device_id = creds->device_id();
  p.token = creds->device_token();
  p.key.resize(32);
  std::random_device rd;
  for (auto& b : p.key) b = static_cast<std::uint8_t>(rd());
  messenger::OpenOptions open;
  open.sweep_media = false;
  auto m = messenger::Messenger::open(config_of(dir, p, (*svc)->http_url()), std::move(open));
  if (!m) die("messenger: " + m.error().text());
  const testsvc::Address self{p.user_id, p.device_id};
  const bool published = (*svc)->wait_until(
      [&](const testsvc::Hub& hub) {
        const testsvc::DeviceState* d = hub.device(self);
        return d != nullptr && d->keys.has_value() && !d->one_time_keys.empty();
      },
      std::chrono::seconds(60));
  if (!published) die("the device's keys were not published");
  (*m)->close();
  (*svc)->stop();
  return p;
}

int prepare(const fs::path& dir, const Shape& shape, const fs::path& thumb_file) {
  const auto started = Clock::now();
  fs::remove_all(dir / "service");
  fs::remove_all(dir / "xdg-data");
  fs::remove(dir / "profile.txt");
  fs::create_directories(dir / "service");
  ::chmod(dir.c_str(), 0700);
  Profile p = register_device(dir);
  const double register_ms = ms_since(started);

  std::vector<std::uint8_t> thumb;
  if (!thumb_file.empty()) {
    std::ifstream in(thumb_file, std::ios::binary);
    thumb.assign(std::istreambuf_iterator<char>(in), {});
  }

  const auto config = config_of(dir, p, "http://127.0.0.1:1");
  auto db = must(store::Store::open(messenger::db_path(config),
                                    std::span<const std::uint8_t>(p.key.data(), p.key.size())),
                 "open store");
  std::mt19937_64 rng(20261229);
  const auto counts = counts_of(shape, rng);
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  // Peers: one per one-to-one chat, then contacts without a chat.
  std::vector<Chat> chats(counts.size());
  std::vector<std::string> people;
  for (std::size_t i = 0; i < chats.size(); ++i) {
    Chat& c = chats[i];
    c.messages = counts[i];
    c.group = i >= 1 && i <= static_cast<std::size_t>(shape.groups);
    // The big chat is the newest; the others were active within the last 60 days.
    c.last_at_ms = i == 0 ? now_ms - 60'000
                          : now_ms - 120'000 - static_cast<std::int64_t>(rng() % 5'184'000'000ULL);
    if (c.group) {
      std::string raw(16, '\0');
      for (auto& ch : raw) ch = static_cast<char>(rng());
      c.id = messenger::groups::chat_id(raw);
    } else {
      c.id = util::Uuid::v4().to_string();
      people.push_back(c.id);
    }
  }
  while (people.size() < static_cast<std::size_t>(shape.contacts))
    people.push_back(util::Uuid::v4().to_string());
  for (auto& c : chats) {
    if (!c.group) continue;
    const std::size_t size = 5 + rng() % 45;
    for (std::size_t k = 0; k < size; ++k) c.members.push_back(people[rng() % people.size()]);
    c.members.push_back(p.user_id);
  }

  // Contacts and groups first, one transaction; then messages in transactions of a
  // bounded size, so one never holds more than a few thousand chats' pages.
  const auto rows_started = Clock::now();
  must(db.atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    for (int n = 0; n < shape.contacts; ++n)
      write_contact(s, people[static_cast<std::size_t>(n)], n);
    for (std::size_t i = 0; i < chats.size(); ++i)
      if (chats[i].group) write_group(s, chats[i], static_cast<int>(i));
    return {};
  }),
       "contacts and groups");
  std::int64_t serial = 0;
  std::int64_t in_batch = 0;
  std::size_t next = 0;
  while (next < chats.size()) {
    must(db.atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      in_batch = 0;
      while (next < chats.size() && in_batch < 50'000) {
        write_messages(s, chats[next], rng, thumb, serial);
        in_batch += chats[next].messages;
        ++next;
      }
      return {};
    }),
         "messages");
  }
  // Every chat read up to its newest message, but for one in fifty with a few unread.
  must(db.atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    for (std::size_t i = 0; i < chats.size(); ++i) {
      if (i % 50 == 7) continue;
      (void)must(store::chats(s).mark_read(chats[i].id), "mark read");
    }
    return {};
  }),
       "read marks");
  must(db.checkpoint_log(), "checkpoint");
  const double rows_ms = ms_since(rows_started);

  // The chats the memory run opens: the newest ones of the list, as a person scrolls it.
  std::vector<const Chat*> by_activity;
  for (const auto& c : chats) by_activity.push_back(&c);
  std::sort(by_activity.begin(), by_activity.end(),
            [](const Chat* a, const Chat* b) { return a->last_at_ms > b->last_at_ms; });

  const fs::path tmp = dir / "profile.txt.new";
  {
    std::ofstream out(tmp);
    ::chmod(tmp.c_str(), 0600);
    out << "user " << p.user_id << "\n"
        << "device " << p.device_id << "\n"
        << "token " << p.token << "\n"
        << "phone " << kPhone << "\n"
        << "key " << util::to_hex(p.key) << "\n"
        << "big " << chats[0].id << "\n";
    for (int i = 0; i < shape.opened && i < static_cast<int>(by_activity.size()); ++i)
      out << "open " << by_activity[static_cast<std::size_t>(i)]->id << "\n";
    if (!out) die("cannot write profile.txt");
  }
  fs::rename(tmp, dir / "profile.txt");
  std::cout << "register_ms " << register_ms << "\n"
            << "rows_ms " << rows_ms << "\n"
            << "prepared_ms " << ms_since(started) << "\n"
            << "messages " << serial << "\n"
            << "store_bytes " << fs::file_size(messenger::db_path(config)) << std::endl;
  return 0;
}

// The chat list's neighbour as the messenger gives it: the group rows name group chats.
messenger::ChatListServices list_services() {
  messenger::ChatListServices services;
  services.group = [](store::Store& db, const std::string& chat)
      -> std::expected<std::optional<messenger::GroupSummary>, store::StoreError> {
    auto group = messenger::groups::Group::load(db, chat);
    if (!group) return std::unexpected(std::move(group.error()));
    if (!*group) return std::optional<messenger::GroupSummary>();
    const auto& state = (*group)->state;
    messenger::GroupSummary out;
    out.name = state.name();
    out.avatar.assign(state.avatar_jpeg().begin(), state.avatar_jpeg().end());
    out.member_count = static_cast<std::uint32_t>(state.members_size());
    out.joining = (*group)->record.joining;
    out.expires_in_s = state.expires_in_s();
    return std::optional<messenger::GroupSummary>(std::move(out));
  };
  return services;
}

int open_bare(const fs::path& dir, const std::string& chat) {
  auto p = read_profile(dir);
  if (!p) die("no prepared profile in " + dir.string());
  const auto config = config_of(dir, *p, "http://127.0.0.1:1");
  // Under callgrind (started with counting off) the open and the chat list are what is counted.
  CALLGRIND_START_INSTRUMENTATION;
  const long long cpu0 = thread_cpu_ns();
  const auto t0 = Clock::now();
  auto db = must(store::Store::open(messenger::db_path(config),
                                    std::span<const std::uint8_t>(p->key.data(), p->key.size())),
                 "open store");
  db.set_media_root(messenger::media_path(config));
  auto context = test_support::context(config, std::move(db));
  messenger::Shared& shared = *context;
  const double open_ms = ms_since(t0);
  const long long cpu1 = thread_cpu_ns();
  const auto t1 = Clock::now();
  auto list = messenger::list_chats(shared, list_services());
  if (!list) die("chat list: " + list.error().text());
  const double list_ms = ms_since(t1);
  const long long cpu2 = thread_cpu_ns();
  CALLGRIND_STOP_INSTRUMENTATION;
  const auto t2 = Clock::now();
  auto page = messenger::list_messages(shared, chat, std::nullopt, 50);
  if (!page) die("page: " + page.error().text());
  const double page_ms = ms_since(t2);
  std::cout << "open_ms " << open_ms << "\n"
            << "list_ms " << list_ms << "\n"
            << "open_cpu_ns " << cpu1 - cpu0 << "\n"
            << "list_cpu_ns " << cpu2 - cpu1 << "\n"
            << "page_ms " << page_ms << "\n"
            << "chats " << list->size() << "\n"
            << "page " << page->size() << std::endl;
  return 0;
}

// The conference cards of every group chat, read two ways in turns over the same store: a page
// of 100 messages of each chat (as the app read them before) and one read of the cards. Prints
// the median wall and thread CPU time of each way over the rounds.
int cards_bare(const fs::path& dir, int rounds) {
  auto p = read_profile(dir);
  if (!p) die("no prepared profile in " + dir.string());
  const auto config = config_of(dir, *p, "http://127.0.0.1:1");
  auto db = must(store::Store::open(messenger::db_path(config),
                                    std::span<const std::uint8_t>(p->key.data(), p->key.size())),
                 "open store");
  db.set_media_root(messenger::media_path(config));
  auto context = test_support::context(config, std::move(db));
  messenger::Shared& shared = *context;
  auto list = messenger::list_chats(shared, list_services());
  if (!list) die("chat list: " + list.error().text());
  std::vector<std::string> groups;
  for (const auto& c : *list)
    if (!c.chat.is_bot && c.chat.is_group) groups.push_back(c.chat.peer);
  std::vector<double> pages_ms, cards_ms, pages_cpu, cards_cpu;
  std::size_t read_pages = 0, read_cards = 0;
  const auto pages = [&] {
    read_pages = 0;
    for (const auto& chat : groups) {
      auto page = messenger::list_messages(shared, chat, std::nullopt, 100);
      if (!page) die("page: " + page.error().text());
      read_pages += page->size();
    }
  };
  const auto cards = [&] {
    auto found = messenger::conference_cards(shared, groups, 100, {});
    if (!found) die("cards: " + found.error().text());
    read_cards = found->size();
  };
  const auto timed = [](const auto& f, std::vector<double>& wall, std::vector<double>& cpu) {
    const long long c0 = thread_cpu_ns();
    const auto t0 = Clock::now();
    f();
    wall.push_back(ms_since(t0));
    cpu.push_back(static_cast<double>(thread_cpu_ns() - c0) / 1e6);
  };
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) {
      timed(pages, pages_ms, pages_cpu);
      timed(cards, cards_ms, cards_cpu);
    } else {
      timed(cards, cards_ms, cards_cpu);
      timed(pages, pages_ms, pages_cpu);
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0.0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  std::cout << "groups " << groups.size() << "\n"
            << "pages_ms " << median(pages_ms) << " (cpu " << median(pages_cpu) << ", "
            << read_pages << " messages)\n"
            << "cards_ms " << median(cards_ms) << " (cpu " << median(cards_cpu) << ", "
            << read_cards << " cards)\n"
            << "rounds " << rounds << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "prepare") {
    const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
    fs::path thumb;
    for (std::size_t i = 2; i + 1 < args.size(); ++i)
      if (args[i] == "--thumbnail") thumb = args[i + 1];
    return prepare(fs::absolute(args[1]), quick ? quick_shape() : Shape{}, thumb);
  }
  if (args.size() == 3 && args[0] == "open") return open_bare(fs::absolute(args[1]), args[2]);
  if (args.size() >= 2 && args[0] == "cards")
    return cards_bare(fs::absolute(args[1]), args.size() >= 3 ? std::atoi(args[2].c_str()) : 11);
  std::cerr << "usage: bench_feel_store prepare DIR [--quick] [--thumbnail FILE]\n"
               "       bench_feel_store open DIR CHAT\n"
               "       bench_feel_store cards DIR [ROUNDS]\n";
  return 2;
}
