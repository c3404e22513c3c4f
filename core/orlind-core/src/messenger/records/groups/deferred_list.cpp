/*
 * Reads and writes a list of held message bodies as one byte string, each body as sender, device
 * and content with big-endian lengths. Appending and settling both parse the string, change the
 * list and encode it again. Bytes that do not parse end up in `rest`: a plain parse and encode
 * keeps them, while the two changing functions drop them.
 */
#include "messenger/records/groups/deferred_list.h"

#include <algorithm>

namespace orlind::messenger::inbound {

namespace {

// `at` must not be past the end, or the unsigned subtraction wraps. It moves only on success. The
// bytes 00 00 01 02 give 258.
bool get_u32(std::string_view in, std::size_t& at, std::uint32_t& v) {
  if (in.size() - at < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
  at += 4;
  return true;
}

// On a short text `at` has already passed the length, which is why `parse_deferred` reads with a
// separate `next`.
bool get_text(std::string_view in, std::size_t& at, std::string& out) {
  std::uint32_t n = 0;
  if (!get_u32(in, at, n) || in.size() - at < n) return false;
  out.assign(in.substr(at, n));
  at += n;
  return true;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The 12 is three numbers of 4 bytes: two lengths and the device.
std::size_t encoded_size(const DeferredBody& b) { return 12 + b.sender.size() + b.content.size(); }

}  // namespace

DeferredList parse_deferred(std::string_view bytes) {
  DeferredList out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t next = at;
    DeferredBody b;
    if (!get_text(bytes, next, b.sender) || !get_u32(bytes, next, b.device) ||
        !get_text(bytes, next, b.content))
      break;
    out.bodies.push_back(std::move(b));
    at = next;
  }
  out.rest.assign(bytes.substr(at));
  return out;
}

std::string encode_deferred(const DeferredList& list) {
  std::string out;
  for (const auto& b : list.bodies) {
    put_u32(out, static_cast<std::uint32_t>(b.sender.size()));
    out += b.sender;
    put_u32(out, b.device);
    put_u32(out, static_cast<std::uint32_t>(b.content.size()));
    out += b.content;
  }
  return out + list.rest;
}

std::string append_deferred(std::string_view held, std::vector<DeferredBody> added) {
  DeferredList list = parse_deferred(held);
  // Parsing stops at an unreadable tail, so entries written behind it could never be read back.
  list.rest.clear();
  std::move(added.begin(), added.end(), std::back_inserter(list.bodies));
  std::size_t bytes = 0;
  for (const auto& b : list.bodies) bytes += encoded_size(b);
  std::size_t drop = 0;
  // The oldest entries go first until both bounds hold; a single entry larger than the byte bound
  // is dropped too.
  while (drop < list.bodies.size() &&
         (list.bodies.size() - drop > kDeferredMaxEntries || bytes > kDeferredMaxBytes))
    bytes -= encoded_size(list.bodies[drop++]);
  list.bodies.erase(list.bodies.begin(), list.bodies.begin() + static_cast<std::ptrdiff_t>(drop));
  return encode_deferred(list);
}

// Removes the first `done` entries of `read` from a list that may have changed since. With A B C D
// read, three done and C D E stored now, the cut is 2, so only C is taken off and D E stay.
std::string settle_deferred(std::string_view stored_now, const std::vector<DeferredBody>& read,
                            std::size_t done) {
  DeferredList now = parse_deferred(stored_now);
  now.rest.clear();
  // Appends go to the end and the bounds cut from the front, so what is stored now is the
  // read list less some first entries, then what came since. Find how many were cut.
  const std::size_t n = read.size();
  std::size_t cut = 0;
  for (; cut < n; ++cut) {
    const std::size_t left = n - cut;
    if (now.bodies.size() >= left &&
        std::equal(read.begin() + static_cast<std::ptrdiff_t>(cut), read.end(), now.bodies.begin()))
      break;
  }
  // If nothing of the read list is left, `cut` equals `n` and nothing is removed, provided `done`
  // is at most `n`.
  const std::size_t taken = done > cut ? done - cut : 0;
  now.bodies.erase(now.bodies.begin(), now.bodies.begin() + static_cast<std::ptrdiff_t>(taken));
  return encode_deferred(now);
}

}  // namespace orlind::messenger::inbound
