/*
 * Writes a message history to a file as archive lines: header, profile, contacts, groups, the
 * plan's extra lines, then each chat's messages followed by its chat record, and an end line with
 * the totals. `export_with` and `export_store` run the same templates and differ in the `access`
 * they pass, which yields the store for one step at a time. `Counting` buffers the output and
 * counts its bytes, and the plan's size budgets are compared with that count as the work goes on.
 * Order therefore matters: what is written early uses up room for what comes later.
 */
#include "messenger/features/history/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "messenger/base/shared.h"
#include "messenger/features/history/archive.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint32_t kPageMessages = 200;

// The archive's writer: a small buffer over the file and the count every budget reads.
class Counting {
 public:
  // Takes over the descriptor, which the destructor closes; copying is deleted because two owners
  // would close it twice.
  explicit Counting(int fd) : fd_(fd) {}
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
  // The result of this last flush is lost, so a caller that needs to know the file is complete
  // must call `sync` first.
  ~Counting() {
    (void)flush();
    ::close(fd_);
  }
  bool line(const Record& record) { return raw(write_line(record)); }
  // Counts the text at once, even while it is only buffered, so budgets see the archive's full
  // size. With 8000 bytes waiting, a text of 300 would pass 8192, so the buffer is flushed first.
  // A text of 8192 or more skips the buffer, which is empty by then, so the order of bytes holds.
  bool raw(std::string_view text) {
    count_ += text.size();
    if (buffer_.size() + text.size() > kBufferBytes && !flush()) return false;
    if (text.size() >= kBufferBytes) return write_all(text);
    buffer_.append(text);
    return true;
  }
  bool flush() {
    // With nothing to write, this still reports an earlier failure.
    if (buffer_.empty()) return ok_;
    const bool done = write_all(buffer_);
    buffer_.clear();
    return done;
  }
  bool sync() { return flush() && ::fsync(fd_) == 0; }
  std::uint64_t count() const { return count_; }

 private:
  // `write` may take only part of the text, so the loop goes on with the rest and retries after a
  // signal. `ok_` never turns true again: after one failure no later text is written, which would
  // otherwise leave a gap in the file.
  bool write_all(std::string_view text) {
    while (ok_ && !text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_;
  }
  int fd_;
  std::string buffer_;
  std::uint64_t count_ = 0;
  bool ok_ = true;
};

MessengerError cannot_write() {
  return MessengerError::invalid(std::string(kCannotWrite));
}

std::expected<ArchivedMessage, store::StoreError> archive_message(store::Store& db,
                                                                  std::string_view me,
                                                                  const store::StoredMessage& m) {
  auto reactions = store::reactions(db).counts(m.id, me);
  ORLIND_TRY(reactions);
  ArchivedMessage a;
  a.id = m.id;
  a.chat = m.peer;
  a.outgoing = m.outgoing;
  a.text = m.text;
  a.sent_at_ms = m.sent_at;
  a.status = store::status_code(m.status);
  a.reply_to = m.reply_to;
  a.quote = m.quote;
  a.edited_at_ms = m.edited_at;
  a.deleted = m.deleted;
  a.buttons = m.buttons;
  a.sender = m.sender;
  a.system = m.system;
  a.call = m.call;
  a.expires_in_s = m.expires_in;
  a.view_once = m.view_once;
  for (const auto& r : *reactions) a.reactions.push_back({r.emoji, r.count, r.mine});
  if (m.attachment) {
    ArchivedAttachment att;
    att.stored = *m.attachment;
    // A moved-from optional still counts as present, so both fields are reset below; otherwise
    // they would remain as present values beside `thumb` and `wave`. `att.stored` is a copy, so
    // `m` keeps its own.
    att.thumb = std::move(att.stored.thumbnail);
    att.wave = std::move(att.stored.waveform);
    att.stored.thumbnail.reset();
    att.stored.waveform.reset();
    att.stored.local_path.reset();
    att.stored.local_quality.reset();
    att.stored.source_id.reset();
    att.stored.hd_later = false;
    for (auto& v : att.stored.variants) v.source_path.reset();
    a.attachment = std::move(att);
  }
  return a;
}

// `extra` comes separately because the caller fetches it with a query of its own.
ArchivedContact contact_of(const store::ContactRow& row, std::optional<Bytes> extra) {
  ArchivedContact c;
  c.user_id = row.peer;
  c.phone = row.phone;
  c.custom_name = row.name;
  c.ab_name = row.ab_name;
  c.profile_name = row.profile_name;
  if (row.avatar) c.avatar = Base64{*row.avatar};
  c.profile_at_ms = row.profile_at;
  if (extra) c.extra = Base64{std::move(*extra)};
  if (row.my_avatar) c.my_avatar = Base64{*row.my_avatar};
  return c;
}

// What is read from the store before the chats are written. Messages are not part of it;
// `export_chat` pages through them later.
struct Snapshot {
  std::optional<Bytes> profile;
  std::vector<ArchivedContact> contacts;
  std::vector<Group> groups;
  std::vector<store::StoredChat> chats;
};

// A store reached without a lock: one that only this export has open.
struct Unshared {
  // Not owned. The two operators let the templates use this like the handle from `shared.db()`.
  store::Store* store;
  store::Store& operator*() const { return *store; }
  store::Store* operator->() const { return store; }
};

template <class Access>
std::expected<Snapshot, store::StoreError> snapshot(const Access& access, const std::string& me) {
  // Held until the function returns, so with a shared store all the parts are read under one lock.
  auto db = access();
  Snapshot s;
  auto profile = db->meta("my_profile");
  ORLIND_TRY(profile);
  s.profile = std::move(*profile);
  auto rows = store::contacts(*db).all();
  ORLIND_TRY(rows);
  // Sorting by id gives the contact lines the same order whatever order the store returns.
  std::sort(rows->begin(), rows->end(),
            [](const auto& a, const auto& b) { return a.peer < b.peer; });
  for (const auto& row : *rows) {
    // This account's own row and the rows of groups do not become contacts.
    if (row.peer == me || row.peer.starts_with("g:")) continue;
    auto extra = store::contacts(*db).profile_extra(row.peer);
    ORLIND_TRY(extra);
    s.contacts.push_back(contact_of(row, std::move(*extra)));
  }
  auto chats = store::chats(*db).all();
  ORLIND_TRY(chats);
  s.chats = std::move(*chats);
  // Newest activity first, so these chats are served before the budget runs out. A chat without a
  // time counts as 0: times 50, none and 90 give 90, 50, none.
  std::stable_sort(s.chats.begin(), s.chats.end(), [](const auto& a, const auto& b) {
    return a.last_at_ms.value_or(0) > b.last_at_ms.value_or(0);
  });
  auto peers = store::chats(*db).peers();
  ORLIND_TRY(peers);
  for (const auto& peer : *peers) {
    if (!peer.starts_with("g:")) continue;
    auto group = store::groups(*db).record(peer);
    ORLIND_TRY(group);
    // A group chat without a stored record is passed over.
    if (*group) s.groups.push_back(Group{peer, Base64{std::move(**group)}});
  }
  return s;
}

// With `defer_media`, a chat is searched for at most this many counted pages, here 10 × 200 = 2000
// messages.
constexpr unsigned kDeferredPages = 10;
constexpr std::uint32_t kFallbackMessages = 20;

template <class Access>
std::expected<void, MessengerError> write_message(const Access& access, Counting& out,
                                                  const std::string& me, const ExportPlan& plan,
                                                  const store::StoredMessage& m) {
  std::expected<ArchivedMessage, store::StoreError> a;
  {
    auto db = access();
    a = archive_message(*db, me, m);
  }
  ORLIND_TRY_MAP(MessengerError::from, a);
  if (!plan.keep_thumbnails && a->attachment) a->attachment->thumb.reset();
  if (!out.line(std::move(*a))) return std::unexpected(cannot_write());
  return {};
}

// Writes the chat's messages as the plan allows, newest first; how many went in.
template <class Access>
std::expected<std::uint32_t, MessengerError> export_chat(const Access& access, Counting& out,
                                                         const std::string& me,
                                                         const ExportPlan& plan,
                                                         const std::string& peer,
                                                         ExportSummary& summary) {
  // Without `recent_since_ms` no message is recent.
  const auto recent = [&](const store::StoredMessage& m) {
    return plan.recent_since_ms && m.sent_at >= *plan.recent_since_ms;
  };
  // Compares the whole archive so far, not this chat's share. It is tested after a message is
  // written, so the last one may overshoot: with a limit of 1000 and 990 used, a line of 300 still
  // goes in and ends at 1290.
  const auto over_budget = [&] { return out.count() >= plan.soft_limit_bytes; };
  std::uint32_t written = 0;
  std::optional<store::StoredMessage> held;
  if (over_budget()) summary.truncated = true;
  if (!over_budget() && plan.max_messages_per_chat > 0) {
    std::optional<std::string> cursor;
    unsigned pages = 0;
    bool paging = true;
    while (paging && !(plan.defer_media && pages >= kDeferredPages)) {
      std::expected<std::vector<store::StoredMessage>, store::StoreError> page;
      {
        auto db = access();
        page = store::messages(*db).page_once(
            peer, store::SubFilter::any(),
            cursor ? std::optional<std::string_view>(*cursor) : std::nullopt, kPageMessages);
      }
      ORLIND_TRY_MAP(MessengerError::from, page);
      if (page->empty()) break;
      // Set before the messages are filtered, so a page with nothing exportable still moves the
      // paging on.
      cursor = page->back().id;
      // The last message is the page's oldest. A page that lies wholly in the recent period is not
      // counted, so the page limit does not cut that period short.
      if (!plan.recent_since_ms || page->back().sent_at < *plan.recent_since_ms) ++pages;
      for (const auto& m : *page) {
        if (!store::is_exportable(m)) continue;
        // `written` includes the recent messages. With an allowance of 50, 30 recent ones leave
        // room for 20 older, and 80 recent ones leave none.
        if (plan.recent_since_ms && !recent(m) && written >= plan.older_messages_per_chat) {
          paging = false;
          break;
        }
        // Older messages with an attachment are left out; the first one met, which is the newest,
        // is held in case the chat would otherwise stay empty.
        if (plan.defer_media && m.attachment && !recent(m)) {
          if (!held) held = m;
          continue;
        }
        ORLIND_TRY(write_message(access, out, me, plan, m));
        ++written;
        // Only the size budget marks the summary as truncated; reaching the message limit does
        // not.
        if (over_budget()) summary.truncated = true;
        if (written >= plan.max_messages_per_chat || over_budget()) {
          paging = false;
          break;
        }
      }
    }
  }
  // Every chat brings at least its newest message while the larger limit allows.
  if (written == 0 && out.count() < std::max(plan.hard_limit_bytes, plan.soft_limit_bytes)) {
    if (held) {
      ORLIND_TRY(write_message(access, out, me, plan, *held));
      written = 1;
    } else if (over_budget()) {
      std::expected<std::vector<store::StoredMessage>, store::StoreError> newest;
      {
        auto db = access();
        newest = store::messages(*db).page(peer, store::SubFilter::any(), std::nullopt,
                                           kFallbackMessages);
      }
      ORLIND_TRY_MAP(MessengerError::from, newest);
      for (const auto& m : *newest) {
        if (!store::is_exportable(m)) continue;
        ORLIND_TRY(write_message(access, out, me, plan, m));
        written = 1;
        break;
      }
    }
  }
  return written;
}

// The chat's record after its messages; none for a chat with nothing to carry.
template <class Access>
std::expected<void, MessengerError> chat_record(const Access& access, Counting& out,
                                                const store::StoredChat& chat,
                                                std::uint32_t written) {
  std::expected<store::ChatSettings, store::StoreError> settings;
  {
    auto db = access();
    settings = store::chats(*db).settings(chat.peer);
  }
  ORLIND_TRY_MAP(MessengerError::from, settings);
  // Disappearing-timer or screenshot settings are worth a record even when no message was written.
  if (written == 0 && settings->expires_version == 0 && !settings->secure) return {};
  std::expected<std::optional<store::ReadState>, store::StoreError> read;
  {
    auto db = access();
    read = store::chats(*db).read_state(chat.peer);
  }
  ORLIND_TRY_MAP(MessengerError::from, read);
  ArchivedChat record;
  record.chat = chat.peer;
  record.muted = chat.muted;
  record.pinned = chat.pinned;
  record.archived = chat.archived;
  if (*read) {
    record.unread = (*read)->unread;
    record.read_id = (*read)->read_id;
    // A read time is carried only together with the message id it belongs to.
    record.read_at_ms = record.read_id ? (*read)->read_at : 0;
  }
  record.expires_in_s = settings->expires_in;
  record.expires_version = settings->expires_version;
  record.block_screenshots = settings->secure;
  if (!out.line(record)) return std::unexpected(cannot_write());
  return {};
}

// `access` gives the store for one step at a time (under its lock when it is shared).
template <class Access>
std::expected<ExportSummary, MessengerError> export_from(const Access& access,
                                                         const std::filesystem::path& path,
                                                         const std::string& me,
                                                         std::int64_t created_at_ms,
                                                         const ExportPlan& plan) {
  // The archive holds every attachment key in the clear: only this user may read it, also
  // when an older file of the same name was there before.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // `O_NOFOLLOW` makes the open fail if the last part of the path is a symbolic link.
  if (fd < 0) return std::unexpected(cannot_write());
  Counting out(fd);
  // The mode given to `open` applies only to a file it creates, so an existing one has its rights
  // narrowed here, before anything is written to it.
  if (::fchmod(fd, 0600) != 0) return std::unexpected(cannot_write());
  // A clock before 1970 is recorded as 0.
  if (!out.line(Header{1, me, std::max<std::int64_t>(0, created_at_ms)}))
    return std::unexpected(cannot_write());

  auto snap = snapshot(access, me);
  ORLIND_TRY_MAP(MessengerError::from, snap);
  if (snap->profile && !out.line(Profile{Base64{*snap->profile}}))
    return std::unexpected(cannot_write());
  for (auto& c : snap->contacts) {
    // Checked before each contact against everything written so far. With a budget of 1000, a
    // contact that starts at 950 keeps its pictures; once the count has reached 1000, the
    // following contacts are written without them.
    if (plan.avatar_budget_bytes && out.count() >= *plan.avatar_budget_bytes) {
      c.avatar.reset();
      c.my_avatar.reset();
    }
    if (!out.line(std::move(c))) return std::unexpected(cannot_write());
  }
  for (auto& g : snap->groups)
    if (!out.line(std::move(g))) return std::unexpected(cannot_write());

  // These go in unparsed, so each must be a complete record line without its own line break.
  for (const auto& line : plan.extra_lines)
    if (!out.raw(line + "\n")) return std::unexpected(cannot_write());

  ExportSummary summary;
  for (const auto& chat : snap->chats) {
    auto written = export_chat(access, out, me, plan, chat.peer, summary);
    ORLIND_TRY(written);
    ORLIND_TRY(chat_record(access, out, chat, *written));
    // The totals cover only chats that brought messages, so the file may hold more chat records
    // than the end line counts.
    if (*written > 0) {
      ++summary.chats;
      summary.messages += *written;
    }
  }
  // The end line must be in the buffer before `sync` flushes it and waits for the disk; success is
  // reported only after both.
  if (!out.line(End{summary.chats, summary.messages}) || !out.sync())
    return std::unexpected(cannot_write());
  return summary;
}

}  // namespace

std::expected<ExportSummary, MessengerError> export_with(Shared& shared,
                                                         const std::filesystem::path& path,
                                                         const ExportPlan& plan) {
  // Each call of the lambda takes the store anew, so other work can get at it between two steps.
  return export_from([&shared] { return shared.db(); }, path, shared.config().user_id,
                     shared.clock().wall_ms(), plan);
}

std::expected<ExportSummary, MessengerError> export_store(store::Store& db,
                                                          const std::filesystem::path& path,
                                                          const std::string& user_id,
                                                          std::int64_t created_at_ms,
                                                          const ExportPlan& plan) {
  // `db` is borrowed and must outlive the call, and nothing else may use it meanwhile, since no
  // lock is taken.
  return export_from([&db] { return Unshared{&db}; }, path, user_id, created_at_ms, plan);
}

}  // namespace orlind::messenger::history
