// The group control bodies that the inbound pipeline sets aside for the group engine: one
// meta value ("group_deferred") of entries (sender, device, encoded content), each field
// length-prefixed, oldest first. The pipeline appends inside the envelope's transaction and
// the group step takes the list; the value is bounded so that no sender can grow it without
// end between two group steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlind::messenger::inbound {

inline constexpr std::string_view kDeferredKey = "group_deferred";
// Beyond either bound the oldest entries give way.
inline constexpr std::size_t kDeferredMaxEntries = 256;
inline constexpr std::size_t kDeferredMaxBytes = std::size_t{1} << 20;

struct DeferredBody {
  std::string sender;
  std::uint32_t device = 0;
  std::string content;  // an encoded Content
  friend bool operator==(const DeferredBody&, const DeferredBody&) = default;
};

// The entries that read whole, and the bytes after the last of them.
struct DeferredList {
  std::vector<DeferredBody> bodies;
  std::string rest;
};
DeferredList parse_deferred(std::string_view bytes);
std::string encode_deferred(const DeferredList& list);

// `held` (the stored value) with `added` after its whole entries, then cut to the bounds,
// newest kept. A damaged tail is dropped: entries written after it could never be read.
std::string append_deferred(std::string_view held, std::vector<DeferredBody> added);

// After a group step that took the first `done` entries of `read`: the value to store, given
// what is stored now. Entries appended meanwhile (the pipeline runs while the step waits
// for an answer) stay; the taken ones leave even when the bounds cut the list meanwhile.
std::string settle_deferred(std::string_view stored_now, const std::vector<DeferredBody>& read,
                            std::size_t done);

}  // namespace orlind::messenger::inbound
