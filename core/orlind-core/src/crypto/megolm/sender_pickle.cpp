// The sealed pickles of sender sessions. The JSON is compact with keys in a fixed order;
// byte strings are arrays of numbers. Sealing: a key from HKDF-SHA-256 over the store key
// (salt "orlind/group-keys/pickle/v1", info "outbound" or "inbound"), then the byte 1, a
// fresh 24-byte nonce and the XChaCha20-Poly1305 ciphertext with the same word as
// associated data.
#include <limits>

#include "crypto/aead.h"
#include "crypto/megolm/sender_session.h"
#include "crypto/olm/detail/pickle_json.h"
#include "labels/labels.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::crypto::megolm {

namespace {

using namespace olm_detail;
using K = MegolmError::Kind;

constexpr std::uint8_t kBoxFormat = 1;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kShortestBox = 1 + kNonceSize + 16;  // an empty plaintext

std::unexpected<MegolmError> malformed(std::string_view text) {
  return std::unexpected(MegolmError::make(K::Malformed, text));
}

crypto::Key32 pickle_key(ByteView store_key, std::string_view word) {
  auto key = crypto::hkdf_sha256_32(store_key, crypto::bytes_of(labels::group_pickle_salt),
                                    crypto::bytes_of(word));
  if (!key) std::abort();  // fixed lengths: only a broken library fails here
  return std::move(*key);
}

Bytes seal(const SecretBytes& json, ByteView store_key, std::string_view word) {
  crypto::Key32 key = pickle_key(store_key, word);
  auto nonce = crypto::random_array<kNonceSize>();
  auto sealed = crypto::xchacha20poly1305_encrypt(key.view(), nonce, json.view(), crypto::bytes_of(word));
  if (!sealed) std::abort();
  Bytes out;
  out.reserve(1 + kNonceSize + sealed->size());
  out.push_back(kBoxFormat);
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

std::expected<SecretBytes, MegolmError> open(ByteView sealed, ByteView store_key, std::string_view word) {
  if (sealed.size() < kShortestBox || sealed[0] != kBoxFormat) return malformed("sealed box");
  crypto::Key32 key = pickle_key(store_key, word);
  auto plain = crypto::xchacha20poly1305_decrypt(key.view(), sealed.subspan(1, kNonceSize),
                                                 sealed.subspan(1 + kNonceSize), crypto::bytes_of(word));
  if (!plain) return malformed("pickle does not open");
  return std::move(*plain);
}

// "v" must be a number 0 to 255 ("pickle" otherwise) and then 1 ("pickle version").
std::expected<void, MegolmError> check_version(const Json& j) {
  auto v = as_u64(member(j, "v"));
  if (!v || *v > 255) return malformed("pickle");
  if (*v != 1) return malformed("pickle version");
  return {};
}

std::optional<std::uint32_t> as_u32(const Json* j) {
  auto v = as_u64(j);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

Json sender_json(const AnnouncedSender& sender) {
  Json j = Json::object();
  if (const auto* d = std::get_if<DeviceSender>(&sender)) {
    Json device = Json::object();
    device["user_id"] = d->user_id;
    device["device_id"] = d->device_id;
    device["ed25519"] = byte_array(d->ed25519);
    device["cert"] = d->cert ? byte_array(*d->cert) : Json(nullptr);
    j["Device"] = std::move(device);
  } else {
    Json channel = Json::object();
    channel["csk"] = byte_array(std::get<ChannelSender>(sender).csk);
    j["Channel"] = std::move(channel);
  }
  return j;
}

// Whether stored bytes still read as a membership certificate: the framing of a protocol
// message (every field whole, groups closed, no field number 0 and no reserved value type)
// whose user id, field 2, is UTF-8. What the certificate says is checked where it is used;
// here a session only refuses bytes that were never one.
class CertScan {
 public:
  explicit CertScan(std::span<const std::uint8_t> data) : data_(data) {}

  bool whole() { return fields(0, 0) && pos_ == data_.size(); }

 private:
  static constexpr int kMaxDepth = 100;
  static constexpr std::uint32_t kUserIdField = 2;

  // A varint of at most `max_bytes` bytes; bits past 64 are dropped as the decoder does.
  std::optional<std::uint64_t> varint(int max_bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (pos_ >= data_.size()) return std::nullopt;
      const std::uint8_t b = data_[pos_++];
      if (i < 10) v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }

  bool skip(std::uint64_t n) {
    if (n > data_.size() - pos_) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

  // Fields up to the end, or up to the end of the group `group` (a field number).
  bool fields(std::uint32_t group, int depth) {
    while (pos_ < data_.size()) {
      // a tag is at most 5 bytes, cut to 32 bits, as the decoder reads it
      auto tag = varint(5);
      if (!tag) return false;
      const auto tag32 = static_cast<std::uint32_t>(*tag);
      const std::uint32_t number = tag32 >> 3;
      if (number == 0) return false;
      switch (tag32 & 7) {
        case 0:
          if (!varint(10)) return false;
          break;
        case 1:
          if (!skip(8)) return false;
          break;
        case 2: {
          auto len = varint(5);
          if (!len || *len > 0x7fffffffu) return false;
          const std::size_t start = pos_;
          if (!skip(*len)) return false;
          if (group == 0 && depth == 0 && number == kUserIdField) {
            std::string_view text(reinterpret_cast<const char*>(data_.data() + start),
                                  static_cast<std::size_t>(*len));
            if (!util::is_valid_utf8(text)) return false;
          }
          break;
        }
        case 3:
          if (depth + 1 >= kMaxDepth || !fields(number, depth + 1)) return false;
          break;
        case 4:
          return group != 0 && number == group;
        case 5:
          if (!skip(4)) return false;
          break;
        default:
          return false;
      }
    }
    return group == 0;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

std::optional<AnnouncedSender> read_sender(const Json* j) {
  if (!j || !j->is_object()) return std::nullopt;
  const Json* device = member(*j, "Device");
  const Json* channel = member(*j, "Channel");
  if ((device != nullptr) == (channel != nullptr)) return std::nullopt;
  if (channel) {
    ChannelSender c;
    if (!as_bytes(member(*channel, "csk"), c.csk)) return std::nullopt;
    return c;
  }
  DeviceSender d;
  const Json* user = member(*device, "user_id");
  auto device_id = as_u32(member(*device, "device_id"));
  if (!user || !user->is_string() || !device_id || !as_bytes(member(*device, "ed25519"), d.ed25519)) {
    return std::nullopt;
  }
  d.user_id = user->get<std::string>();
  d.device_id = *device_id;
  if (const Json* cert = member(*device, "cert"); cert && !cert->is_null()) {
    auto bytes = as_byte_vector(cert);
    if (!bytes || !CertScan(*bytes).whole()) return std::nullopt;
    d.cert = std::move(*bytes);
  }
  return d;
}

template <class T, class F>
std::expected<T, MegolmError> parse_then(std::string_view text, F&& read) {
  auto j = parse_strict(text);
  if (!j || !j->is_object()) return malformed("pickle");
  auto out = read(*j);
  scrub(*j);
  return out;
}

}  // namespace

SecretBytes pickle_json(const OutboundSenderSession& s) {
  Json j = Json::object();
  j["v"] = 1;
  j["group_id"] = byte_array(s.group_id);
  j["epoch"] = s.epoch;
  j["created_ms"] = s.created_ms;
  j["session"] = s.session.to_pickle_json();
  SecretBytes out = dump_secret(j);
  scrub(j);
  return out;
}

SecretBytes pickle_json(const InboundSenderSession& s) {
  Json j = Json::object();
  j["v"] = 1;
  j["group_id"] = byte_array(s.group_id);
  j["epoch"] = s.epoch;
  j["session_id"] = byte_array(s.session_id);
  j["sender"] = sender_json(s.sender);
  j["session"] = s.session.to_pickle_json();
  Json seen = Json::array();
  for (std::uint32_t i : s.window.seen()) seen.push_back(i);
  j["seen"] = std::move(seen);
  j["highest"] = s.window.highest() ? Json(*s.window.highest()) : Json(nullptr);
  j["floor"] = s.window.floor();
  SecretBytes out = dump_secret(j);
  scrub(j);
  return out;
}

std::expected<OutboundSenderSession, MegolmError> outbound_from_json(std::string_view text) {
  return parse_then<OutboundSenderSession>(text, [](const Json& j) -> std::expected<OutboundSenderSession, MegolmError> {
    ORLIND_TRY(check_version(j));
    GroupId group_id;
    auto epoch = as_u64(member(j, "epoch"));
    auto created = as_i64(member(j, "created_ms"));
    const Json* session = member(j, "session");
    if (!as_bytes(member(j, "group_id"), group_id) || !epoch || !created || !session) {
      return malformed("pickle");
    }
    auto s = OutboundGroupSession::from_pickle_json(*session);
    if (!s) return malformed("pickle");
    return OutboundSenderSession{std::move(*s), group_id, *epoch, *created};
  });
}

std::expected<InboundSenderSession, MegolmError> inbound_from_json(std::string_view text) {
  return parse_then<InboundSenderSession>(text, [](const Json& j) -> std::expected<InboundSenderSession, MegolmError> {
    ORLIND_TRY(check_version(j));
    GroupId group_id;
    auto epoch = as_u64(member(j, "epoch"));
    auto session_id = as_byte_vector(member(j, "session_id"));
    auto sender = read_sender(member(j, "sender"));
    const Json* session = member(j, "session");
    const Json* seen = member(j, "seen");
    auto floor = as_u32(member(j, "floor"));
    if (!as_bytes(member(j, "group_id"), group_id) || !epoch || !session_id || !sender ||
        !session || !seen || !seen->is_array() || !floor) {
      return malformed("pickle");
    }
    std::vector<std::uint32_t> indices;
    for (const auto& e : *seen) {
      auto i = as_u32(&e);
      if (!i) return malformed("pickle");
      indices.push_back(*i);
    }
    std::optional<std::uint32_t> highest;
    if (const Json* h = member(j, "highest"); h && !h->is_null()) {
      highest = as_u32(h);
      if (!highest) return malformed("pickle");
    }
    auto s = InboundGroupSession::from_pickle_json(*session);
    if (!s) return malformed("pickle");
    return InboundSenderSession{std::move(*session_id), std::move(*sender), std::move(*s),
                                group_id, *epoch, ReplayWindow(indices, highest, *floor)};
  });
}

std::vector<std::uint8_t> pickle(const OutboundSenderSession& s, ByteView store_key) {
  return seal(pickle_json(s), store_key, labels::outbound_pickle_info);
}

std::vector<std::uint8_t> pickle(const InboundSenderSession& s, ByteView store_key) {
  return seal(pickle_json(s), store_key, labels::inbound_pickle_info);
}

std::expected<OutboundSenderSession, MegolmError> unpickle_outbound(ByteView sealed, ByteView store_key) {
  auto json = open(sealed, store_key, labels::outbound_pickle_info);
  ORLIND_TRY(json);
  return outbound_from_json(json->as_text());
}

std::expected<InboundSenderSession, MegolmError> unpickle_inbound(ByteView sealed, ByteView store_key) {
  auto json = open(sealed, store_key, labels::inbound_pickle_info);
  ORLIND_TRY(json);
  return inbound_from_json(json->as_text());
}

}  // namespace orlind::crypto::megolm
