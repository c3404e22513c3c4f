/*
 * Turns an archive's text lines into typed records and merges them into the store. import opens
 * the file and passes over it twice through one Records reader: check_all validates everything
 * first, then, after a rewind, the records are gathered into batches and apply picks the handler
 * for each record's type. The handlers compare a record with what the store already holds and note
 * what they affected in a Touched. Once a batch is committed and the store lock released, import
 * turns that Touched into change events and adds its messages and chats to the totals.
 */
#include "messenger/features/history/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "messenger/base/shared.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::history {

namespace {

// Bounds both the memory for parsed records and the work done in one transaction under the store
// lock. 450 records are applied as batches of 200, 200 and 50.
constexpr std::size_t kBatchRecords = 200;
constexpr std::size_t kReadBytes = 8192;
// No line of an archive this client writes comes near this; a longer one is not read whole.
constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 49'152;

MessengerError invalid(std::string_view text) {
  return MessengerError::invalid(std::string(text));
}
// The refusals a caller tells apart (the history worker, a restore).
MessengerError unreadable() {
  return MessengerError::invalid(InvalidReason::history_unreadable, kArchiveUnreadable);
}
MessengerError damaged() {
  return MessengerError::invalid(InvalidReason::history_damaged, kArchiveDamaged);
}
MessengerError other_account() {
  return MessengerError::invalid(InvalidReason::history_other_account, kOtherAccount);
}

// True for an empty string too. Only the space and the ASCII controls from tab to carriage return
// count, so a name made of other Unicode spaces is not blank.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string trimmed(std::string_view s) {
  const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Reads the file line by line through a small buffer.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  // The destructor closes the descriptor, so a copy would close the same number twice, possibly
  // after it had been reused for another file.
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;
  ~Lines() { ::close(fd_); }
  // A line without its "\n" and the bytes it took; none at the end of the file.
  std::expected<std::optional<std::pair<std::string, std::size_t>>, MessengerError> next() {
    // A line may span several buffer fills, so it is collected here piece by piece until a newline
    // or the end of the file.
    std::string line;
    for (;;) {
      if (pos_ == len_) {
        if (eof_) break;
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        // A read interrupted by a signal has consumed nothing and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(unreadable());
        if (n == 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_ + pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : len_ - pos_;
      // Tested before the append, so memory for one line stays bounded even when the file has no
      // newline at all.
      if (line.size() + take > kMaxLineBytes) return std::unexpected(damaged());
      line.append(start, take);
      pos_ += take;
      if (nl) {
        // Steps over the newline, which is not part of the returned text but is counted in the
        // size, so that progress adds up to the file's length.
        ++pos_;
        return std::optional(std::pair(std::move(line), line.size() + 1));
      }
    }
    // The last line may lack its newline: "abc" at the end of the file comes back with a size of
    // 3. With nothing collected, the end is reported, and again on each later call, because eof_
    // stays set.
    if (line.empty()) return std::optional<std::pair<std::string, std::size_t>>();
    const std::size_t n = line.size();
    return std::optional(std::pair(std::move(line), n));
  }
  // Back to the first line, for a second pass over the same file.
  bool rewind() {
    // Bytes still buffered from the first pass must be dropped together with the file offset, or
    // the second pass would start with them.
    pos_ = len_ = 0;
    eof_ = false;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }

 private:
  int fd_;
  char buffer_[kReadBytes];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// The archive's records in file order, each checked as it is read: UTF-8, one record per
// line, a first record that is a header this client can read.
class Records {
 public:
  explicit Records(int fd) : lines_(fd) {}
  // The next record and the bytes consumed so far; none at the end of the file.
  std::expected<std::optional<Record>, MessengerError> next() {
    for (;;) {
      auto line = lines_.next();
      ORLIND_TRY(std::move(line));
      if (!*line) return std::optional<Record>();
      // Counted before the blank-line test, so skipped lines are part of the progress too.
      consumed_ += (*line)->second;
      const std::string text = trimmed((*line)->first);
      if (text.empty()) continue;
      if (!util::is_valid_utf8(text)) return std::unexpected(unreadable());
      auto record = read_line(text);
      if (!record) return std::unexpected(damaged());
      // The version is checked on the first record only. first_ falls once that header is
      // accepted, and rewind sets it again, so the second pass repeats the check.
      if (first_) {
        const auto* header = std::get_if<Header>(&*record);
        if (!header) return std::unexpected(damaged());
        if (header->v > 1) return std::unexpected(invalid(kArchiveNewer));
        first_ = false;
      }
      return std::optional(std::move(*record));
    }
  }
  std::uint64_t consumed() const { return consumed_; }
  bool rewind() {
    consumed_ = 0;
    first_ = true;
    return lines_.rewind();
  }

 private:
  Lines lines_;
  std::uint64_t consumed_ = 0;
  bool first_ = true;
};

// Every line is read and checked before the first batch is applied, so a damaged line or
// a header of another account late in the file leaves nothing of the archive behind.
std::expected<void, MessengerError> check_all(Records& records, std::string_view me) {
  for (;;) {
    auto record = records.next();
    ORLIND_TRY(std::move(record));
    if (!*record) return {};
    // Looks at every header in the file, not just the first, since one further down could name
    // another account.
    const auto* header = std::get_if<Header>(&**record);
    if (header && header->user_id != me) return std::unexpected(other_account());
  }
}

std::expected<void, MessengerError> apply_profile(store::Store& db, const Profile& p, Touched& t) {
  v1::ProfileUpdate archived;
  // A profile that does not parse is passed over without an error, so the rest of the batch still
  // goes in.
  if (!archived.ParseFromArray(p.data.bytes.data(), static_cast<int>(p.data.bytes.size())))
    return {};
  auto stored = my_profile(db);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  // With equal times the stored profile stays, which makes a repeated import of the same profile a
  // no-op.
  if (!*stored || (*stored)->updated_at_ms() < archived.updated_at_ms()) {
    ORLIND_TRY_MAP(MessengerError::from, db.set_meta("my_profile", p.data.bytes));
    t.own_profile = true;
  } else if (blank((*stored)->display_name()) && !blank(archived.display_name())) {
    // An older archived profile still wins when the stored one has no name. It is dated just after
    // the stored one so that it counts as newer: stored at 500 without a name and archived at 300
    // with one gives 501. On a second run 501 is not older than 300 and the name is no longer
    // blank, so nothing is written.
    archived.set_updated_at_ms((*stored)->updated_at_ms() + 1);
    // The whole profile is replaced, so a phone number known only here is carried over first.
    if (archived.phone_number().empty()) archived.set_phone_number((*stored)->phone_number());
    const std::string bytes = archived.SerializeAsString();
    ORLIND_TRY_MAP(MessengerError::from, db.set_meta("my_profile", util::as_bytes(bytes)));
    t.own_profile = true;
  }
  return {};
}

// Checks the size and the three leading bytes of a JPEG, not whether the picture decodes. The
// lower size bound comes first and keeps the indexing within the data.
bool jpeg(const Bytes& b) {
  return b.size() >= 4 && b.size() <= kMaxPictureBytes && b[0] == 0xFF && b[1] == 0xD8 &&
         b[2] == 0xFF;
}

std::expected<void, store::StoreError> apply_contact(store::Store& db, std::string_view me,
                                                     const ArchivedContact& c, Touched& t) {
  // Contacts are other people only: the own account and group chat ids are passed over.
  if (c.user_id.empty() || c.user_id == me || c.user_id.starts_with("g:")) return {};
  // Read once, before any write. The conditions below all compare with the contact as it was
  // before this record.
  auto row = store::contacts(db).row(c.user_id);
  ORLIND_TRY(row);
  if (!row->phone && c.phone && !blank(*c.phone))
    if (auto w = store::contacts(db).set_phone(c.user_id, trimmed(*c.phone)); !w) return w;
  if (!row->name && c.custom_name && !blank(*c.custom_name))
    if (auto w = store::contacts(db).set_peer_name(c.user_id, *c.custom_name); !w) return w;
  if (!row->my_avatar && c.my_avatar && jpeg(c.my_avatar->bytes))
    if (auto w = store::contacts(db).set_custom_avatar(
            c.user_id, std::span<const std::uint8_t>(c.my_avatar->bytes));
        !w)
      return w;
  if (!row->ab_name && c.ab_name)
    ORLIND_TRY(store::contacts(db).set_address_book_name(c.user_id, *c.ab_name));
  // Name, picture and extra belong to one profile version, so a newer time passes on all three,
  // including those the archive lacks. A picture over the size limit is passed as none, while the
  // name and time still go in.
  if (c.profile_at_ms > row->profile_at) {
    std::optional<std::span<const std::uint8_t>> avatar;
    if (c.avatar && c.avatar->bytes.size() <= kMaxPictureBytes) avatar = c.avatar->bytes;
    std::optional<std::string_view> name;
    if (c.profile_name) name = *c.profile_name;
    if (auto w = store::contacts(db).set_profile(c.user_id, name, avatar, c.profile_at_ms); !w)
      return w;
    std::optional<std::span<const std::uint8_t>> extra;
    if (c.extra) extra = c.extra->bytes;
    if (auto w = store::contacts(db).set_profile_extra(c.user_id, extra); !w) return w;
  } else if (!row->profile_name && c.profile_name && !blank(*c.profile_name)) {
    // A name learned from the contact's messages carries no profile time: it comes back all
    // the same, with the picture and the time as stored, as the messages brought it.
    std::optional<std::span<const std::uint8_t>> avatar;
    if (row->avatar) avatar = std::span<const std::uint8_t>(*row->avatar);
    if (auto w = store::contacts(db).set_profile(c.user_id, *c.profile_name, avatar,
                                                 row->profile_at);
        !w)
      return w;
  }
  t.chats.insert(c.user_id);
  return {};
}

std::expected<void, store::StoreError> apply_group(store::Store& db, const Group& g, Touched& t) {
  if (g.chat.size() < 2 || !g.chat.starts_with("g:")) return {};
  // Versions decide which record stays, so an archived record whose version cannot be read is
  // dropped. A stored record that cannot be read gives way to the archived one.
  const auto archived = group_version(g.data.bytes);
  if (!archived) return {};
  auto stored = store::groups(db).record(g.chat);
  ORLIND_TRY(stored);
  // An equal or newer record of this device's own wins.
  if (*stored) {
    const auto local = group_version(**stored);
    if (local && *local >= *archived) return {};
  }
  if (auto w = store::groups(db).set_record(g.chat, g.data.bytes); !w) return w;
  t.groups.insert(g.chat);
  return {};
}

std::expected<void, store::StoreError> apply_message(store::Store& db, std::string_view me,
                                                     const ArchivedMessage& a, Touched& t) {
  // Messages with a timer or marked view-once are not brought back.
  if (a.id.empty() || a.chat.empty() || a.expires_in_s != 0 || a.view_once != 0) return {};
  auto existing = store::messages(db).find(a.id);
  ORLIND_TRY(existing);
  // A message already here is left entirely as it is, reactions included, so local edits and
  // deletions are not undone.
  if (*existing) return {};
  store::StoredMessage m;
  m.id = a.id;
  m.peer = a.chat;
  m.outgoing = a.outgoing;
  m.deleted = a.deleted;
  m.sent_at = a.sent_at_ms;
  m.edited_at = a.edited_at_ms;
  m.text = a.text;
  m.reply_to = a.reply_to;
  m.quote = a.quote;
  m.buttons = a.buttons;
  m.sender = a.sender;
  m.system = a.system;
  m.call = a.call;
  // The number comes from the file, so its range is checked before the cast; anything outside 0 to
  // 4 becomes sending.
  m.status = a.status >= 0 && a.status <= 4 ? static_cast<store::MessageStatus>(a.status)
                                            : store::MessageStatus::sending;
  if (a.attachment) {
    store::StoredAttachment att = a.attachment->stored;
    att.thumbnail = a.attachment->thumb;
    att.waveform = a.attachment->wave;
    // A path and quality from the archive describe a file on the device that wrote it, not one
    // present here.
    att.local_path.reset();
    att.local_quality.reset();
    m.attachment = std::move(att);
  }
  auto inserted = store::messages(db).insert(m);
  ORLIND_TRY(inserted);
  if (!*inserted) return {};
  for (std::size_t i = 0; i < a.reactions.size(); ++i) {
    const auto& r = a.reactions[i];
    if (r.emoji.empty()) continue;
    // The archive holds a count per emoji, not who reacted. The own reaction is taken off the
    // count, and the test for zero keeps the unsigned value from wrapping. In a direct chat a
    // count of 2 including mine leaves 1, which goes to the other person; in a group it becomes a
    // placeholder.
    std::uint32_t n = r.mine && r.count > 0 ? r.count - 1 : r.count;
    if (r.mine)
      ORLIND_TRY(store::reactions(db).set(a.id, me, r.emoji, a.sent_at_ms));
    if (n > 0 && !a.chat.starts_with("g:")) {
      ORLIND_TRY(store::reactions(db).set(a.id, a.chat, r.emoji, a.sent_at_ms));
      --n;
    }
    // What remains gets made-up senders, at most 100 per emoji, so a huge count in the file cannot
    // cause endless writes. The emoji's index and k keep the names distinct within a message, such
    // as "~history:0:0" and "~history:1:0".
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(n, 100); ++k) {
      const std::string who = "~history:" + std::to_string(i) + ":" + std::to_string(k);
      ORLIND_TRY(store::reactions(db).set(a.id, who, r.emoji, a.sent_at_ms));
    }
  }
  ++t.messages;
  t.message_chats.insert(a.chat);
  t.chats.insert(a.chat);
  return {};
}

std::expected<void, store::StoreError> apply_chat(store::Store& db, const ArchivedChat& c,
                                                  Touched& t) {
  if (c.chat.empty()) return {};
  // Timers are taken for direct chats only, and only when off (0) or within the accepted range. A
  // value such as 3 is ignored while the rest of the chat record still applies.
  if (!c.chat.starts_with("g:") &&
      (c.expires_in_s == 0 || (c.expires_in_s >= 5 && c.expires_in_s <= 31'536'000))) {
    auto settings = store::chats(db).settings(c.chat);
    ORLIND_TRY(settings);
    // The version decides, not the duration: an equal or lower version leaves the local timer
    // alone.
    if (c.expires_version > settings->expires_version) {
      if (auto w = store::chats(db).set_timer(c.chat, c.expires_in_s, c.expires_version, false); !w)
        return w;
      t.chats.insert(c.chat);
    }
  }
  // The archive can switch screenshot blocking on but never off.
  if (c.block_screenshots) {
    auto changed = store::chats(db).set_secure(c.chat, true);
    ORLIND_TRY(changed);
    if (*changed) t.chats.insert(c.chat);
  }
  auto read = store::chats(db).read_state(c.chat);
  ORLIND_TRY(read);
  // Without a read state there is no chat here to carry flags or a marker. The archive puts a
  // chat's messages before its chat record, so a chat they create is already known at this point.
  if (!*read) return {};
  ORLIND_TRY(store::chats(db).set_flags(c.chat, c.muted, c.pinned, c.archived));
  if (c.unread == 0) {
    ORLIND_TRY(store::chats(db).mark_read(c.chat));
  } else if (c.read_id) {
    ORLIND_TRY(
        store::chats(db).apply_read_marker(c.chat, store::ReadMarker{*c.read_id, c.read_at_ms}));
  }
  t.chats.insert(c.chat);
  return {};
}

}  // namespace

std::optional<std::uint64_t> group_version(std::span<const std::uint8_t> data) {
  // Two layers are decoded: the JSON record, then the serialized group state inside it, which
  // carries the version. Failure of either gives none.
  auto record = groups::GroupRecord::from_json(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!record) return std::nullopt;
  v1::GroupState state;
  if (!state.ParseFromArray(record->state.data(), static_cast<int>(record->state.size())))
    return std::nullopt;
  return state.version();
}

std::expected<void, MessengerError> apply(store::Store& db, std::string_view me,
                                          const Record& record, Touched& touched) {
  // Brings the store handlers' errors to the error type that every branch of the visit must
  // return.
  const auto stored =
      [](std::expected<void, store::StoreError> r) -> std::expected<void, MessengerError> {
    ORLIND_TRY_MAP(MessengerError::from, r);
    return {};
  };
  return std::visit(
      [&](const auto& v) -> std::expected<void, MessengerError> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Header>) {
          // Checked here as well because apply can be called on its own, without the full check
          // that import makes first.
          if (v.user_id != me) return std::unexpected(other_account());
          return {};
        } else if constexpr (std::is_same_v<T, Profile>) {
          return apply_profile(db, v, touched);
        } else if constexpr (std::is_same_v<T, ArchivedContact>) {
          return stored(apply_contact(db, me, v, touched));
        } else if constexpr (std::is_same_v<T, Group>) {
          return stored(apply_group(db, v, touched));
        } else if constexpr (std::is_same_v<T, ArchivedMessage>) {
          return stored(apply_message(db, me, v, touched));
        } else if constexpr (std::is_same_v<T, ArchivedChat>) {
          return stored(apply_chat(db, v, touched));
        } else {
          return {};
        }
      },
      record);
}

std::expected<ImportCount, MessengerError> import(Shared& shared, const std::filesystem::path& path,
                                                  bool skip_groups, const ImportHooks& hooks) {
  // With O_NOFOLLOW a symbolic link as the last path component fails to open, and is reported as a
  // missing archive like any other open failure.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(invalid(kArchiveMissing));
  // Takes over the descriptor, which is closed on every return from here on.
  Records records(fd);
  const std::string me = shared.config().user_id;
  ORLIND_TRY(check_all(records, me));
  if (!records.rewind()) return std::unexpected(unreadable());
  bool ended = false;
  std::uint32_t messages = 0;
  // A set, because one chat's messages may fall into several batches and the chat must count once.
  std::set<std::string> chats;
  while (!ended) {
    std::vector<Record> batch;
    // Filled before the lock is taken, so reading and parsing never keep other users of the store
    // waiting.
    while (batch.size() < kBatchRecords) {
      auto record = records.next();
      ORLIND_TRY(std::move(record));
      if (!*record) {
        ended = true;
        break;
      }
      batch.push_back(std::move(**record));
    }
    // Reached when the record count is an exact multiple of the batch size: after 400 records the
    // third round finds none and ends without calling the hooks.
    if (batch.empty()) break;
    if (hooks.proceed && !hooks.proceed()) return std::unexpected(MessengerError::closed());
    // Fresh for each batch, so a batch that rolls back contributes no events or counts.
    Touched touched;
    // A refusal of a record rolls the batch back like a store failure, and is what is told.
    std::optional<MessengerError> refused;
    std::expected<void, store::StoreError> applied;
    {
      auto db = shared.db();
      applied = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
        for (const auto& record : batch) {
          // Skipped groups still take a place in the batch and count in the consumed bytes.
          if (skip_groups && std::holds_alternative<Group>(record)) continue;
          if (auto a = apply(s, me, record, touched); !a) {
            refused = std::move(a.error());
            // The transaction can only be failed with a store error, so a general one triggers the
            // rollback while the real reason waits in refused.
            return std::unexpected(store::StoreError::database("history import"));
          }
        }
        return {};
      });
    }
    // Must come before the test of applied, which would otherwise report the general store error
    // instead of the real reason.
    if (refused) return std::unexpected(std::move(*refused));
    ORLIND_TRY_MAP(MessengerError::from, applied);
    messages += touched.messages;
    chats.insert(touched.message_chats.begin(), touched.message_chats.end());
    // Sent after the commit and outside the lock's scope, so a listener that reads the store finds
    // the new data and does not meet a lock held here.
    for (const auto& c : touched.chats) shared.emit(events::ChatChanged{c});
    for (const auto& g : touched.groups) shared.emit(events::GroupChanged{g});
    if (touched.own_profile) shared.emit(events::ChatChanged{me});
    if (hooks.progress) hooks.progress(records.consumed());
  }
  return ImportCount{static_cast<std::uint32_t>(chats.size()), messages};
}

}  // namespace orlind::messenger::history
