/*
 * Packs each chat's queue and unhandled entries into rows of the group table as big-endian numbers
 * and raw bytes, and keeps the v2 chat ids in one JSON array. A queue is a row with a head and a
 * tail plus one row per job number; append_jobs reads that row, writes the jobs from the tail up
 * and stores the new tail last. Pending entries share one value that is replaced whole. No
 * function here opens a transaction, so a caller that needs several writes to land together has to
 * hold one around the calls.
 */
#include "messenger/records/groups/group_log.h"

#include <sodium.h>

#include "json/reader.h"
#include "json/writer.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_log {

namespace {

constexpr std::string_view kChats = "chats";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void put_be(std::string& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller must know that at + width lies within the input. The cast to an
// unsigned byte keeps values from 0x80 up from sign-extending over the higher bits. The bytes 00
// 00 01 02 read with width 4 give 258.
std::uint64_t get_be(std::string_view in, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
  return v;
}

// An absent row is an empty optional inside a successful result, so callers can tell it from a
// store failure and from a row that holds an empty value.
StoreResult<std::optional<std::string>> read(Store& store, const std::string& name) {
  auto v = store::groups(store).get(name);
  ORLIND_TRY(v);
  if (!*v) return std::optional<std::string>{};
  return std::optional<std::string>(std::string((*v)->begin(), (*v)->end()));
}

}  // namespace

Job Job::seen(std::uint64_t gseq) {
  std::string p;
  put_be(p, gseq, 8);
  return {Kind::Seen, std::move(p)};
}

std::string Job::bytes() const {
  std::string out(1, static_cast<char>(kind));
  out += payload;
  return out;
}

std::optional<Job> Job::parse(std::string_view row) {
  if (row.empty()) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(row[0]);
  // The bounds are the first and last values of Kind. A new kind needs the upper one raised, or
  // its rows parse as damaged.
  if (tag < 1 || tag > 4) return std::nullopt;
  Job j{static_cast<Kind>(tag), std::string(row.substr(1))};
  if (j.kind == Kind::Seen && row.size() != 9) return std::nullopt;
  return j;
}

std::optional<std::uint64_t> Job::seen_position() const {
  // The size is tested again because a Job can be filled in without parse, and get_be would read
  // past a shorter payload.
  if (kind != Kind::Seen || payload.size() != 8) return std::nullopt;
  return get_be(payload, 0, 8);
}

std::string queue_name(std::string_view chat_id) {
  return "jobq:" + std::string(chat_id);
}
// The number is not padded, so a name ending in 10 sorts before one ending in 9 and name order is
// not queue order.
std::string job_name(std::string_view chat_id, std::uint64_t n) {
  return "job:" + std::string(chat_id) + ":" + std::to_string(n);
}

StoreResult<std::pair<std::uint64_t, std::uint64_t>> queue_ends(Store& store,
                                                                std::string_view chat_id) {
  auto v = read(store, queue_name(chat_id));
  ORLIND_TRY(v);
  // The range is half open: head 3 and tail 5 mean that jobs 3 and 4 wait. An absent row reads as
  // 0 and 0, an empty queue whose first job gets number 0.
  if (!*v || (*v)->size() != 16) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  return std::pair{get_be(**v, 0, 8), get_be(**v, 8, 8)};
}

StoreResult<void> set_queue_ends(Store& store, std::string_view chat_id, std::uint64_t head,
                                 std::uint64_t tail) {
  std::string v;
  put_be(v, head, 8);
  put_be(v, tail, 8);
  return store::groups(store).put(queue_name(chat_id), bytes_of(v));
}

StoreResult<bool> has_jobs(Store& store, std::string_view chat_id) {
  auto ends = queue_ends(store, chat_id);
  ORLIND_TRY(ends);
  return ends->first < ends->second;
}

StoreResult<void> append_jobs(Store& store, std::string_view chat_id,
                              const std::vector<Job>& jobs) {
  if (jobs.empty()) return {};
  auto ends = queue_ends(store, chat_id);
  ORLIND_TRY(ends);
  auto [head, tail] = *ends;
  for (const auto& job : jobs) {
    if (auto w = store::groups(store).put(job_name(chat_id, tail), bytes_of(job.bytes())); !w)
      return w;
    ++tail;
  }
  // Stored after the job rows: when a put fails above, the stored tail still stops short of the
  // new rows, and the next append writes over them.
  return set_queue_ends(store, chat_id, head, tail);
}

std::vector<std::string> parse_pending(std::string_view bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The offset stays at or below the size, so the subtraction cannot wrap. A length that reaches
  // past the end stops the loop and keeps the entries before it.
  while (bytes.size() - at >= 4) {
    const std::uint64_t len = get_be(bytes, at, 4);
    at += 4;
    if (bytes.size() - at < len) break;
    out.emplace_back(bytes.substr(at, len));
    at += len;
  }
  return out;
}

StoreResult<std::vector<std::string>> pending_entries(Store& store, std::string_view chat_id) {
  auto v = read(store, "pend:" + std::string(chat_id));
  ORLIND_TRY(v);
  if (!*v) return std::vector<std::string>{};
  auto out = parse_pending(**v);
  // Wipes the packed buffer once the entries have been copied out of it; parse_pending still reads
  // these bytes, so the order matters.
  sodium_memzero((*v)->data(), (*v)->size());
  return out;
}

StoreResult<void> set_pending_entries(Store& store, std::string_view chat_id,
                                      const std::vector<std::string>& entries) {
  const std::string name = "pend:" + std::string(chat_id);
  // No entries means no row, which pending_entries reads back as an empty list.
  if (entries.empty()) return store::groups(store).remove(name);
  std::string v;
  for (const auto& e : entries) {
    put_be(v, e.size(), 4);
    v += e;
  }
  return store::groups(store).put(name, bytes_of(v));
}

std::optional<std::vector<std::string>> parse_chats(std::string_view text) {
  json::Reader r(text);
  std::vector<std::string> out;
  if (!r.begin_array()) return std::nullopt;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::nullopt;
    if (!*more) break;
    auto s = r.read_string();
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  // Text after the closing bracket fails the list as well.
  if (!r.finish()) return std::nullopt;
  return out;
}

StoreResult<std::vector<std::string>> v2_chats(Store& store) {
  auto v = read(store, std::string(kChats));
  ORLIND_TRY(v);
  if (!*v) return std::vector<std::string>{};
  auto list = parse_chats(**v);
  if (!list) return std::unexpected(StoreError::corrupt("gv2 chats"));
  return std::move(*list);
}

StoreResult<bool> is_v2(Store& store, std::string_view chat_id) {
  // Other ids are answered without reading the store, so a damaged list cannot fail the question
  // for them.
  if (chat_id.size() < 2 || !chat_id.starts_with("g:")) return false;
  auto chats = v2_chats(store);
  ORLIND_TRY(chats);
  for (const auto& c : *chats)
    if (c == chat_id) return true;
  return false;
}

StoreResult<void> add_v2_chat(Store& store, std::string_view chat_id) {
  auto chats = v2_chats(store);
  ORLIND_TRY(chats);
  for (const auto& c : *chats)
    if (c == chat_id) return {};
  chats->emplace_back(chat_id);
  json::Writer w;
  w.begin_array();
  for (const auto& c : *chats) w.string(c);
  w.end_array();
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(StoreError::corrupt("gv2 chats"));
  return store::groups(store).put(kChats, bytes_of(*text));
}

}  // namespace orlind::messenger::group_log
