#include "proto/codec.h"

#include <climits>
#include <utility>
#include <vector>

#include "proto/text.h"

namespace orlind::proto {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

enum WireType : std::uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;

std::uint32_t wire_type_of(const FieldDescriptor& f) {
  switch (f.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return kFixed64;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return kFixed32;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return kLengthDelimited;
    case FieldDescriptor::TYPE_GROUP:
      return kStartGroup;
    default:
      return kVarint;
  }
}

const char* kind_text(DecodeErrorKind k) {
  switch (k) {
    case DecodeErrorKind::TooLarge: return "input too large";
    case DecodeErrorKind::Truncated: return "truncated";
    case DecodeErrorKind::BadVarint: return "bad varint";
    case DecodeErrorKind::WrongWireType: return "wrong wire type";
    case DecodeErrorKind::TooDeep: return "nesting too deep";
    case DecodeErrorKind::InvalidUtf8: return "invalid UTF-8";
    case DecodeErrorKind::Malformed: return "malformed";
  }
  return "malformed";
}

std::string step_text(const Descriptor& type, const FieldDescriptor* field) {
  std::string s = type.name();
  if (field == nullptr) return s;
  s += '.';
  if (const auto* oneof = field->real_containing_oneof(); oneof != nullptr) {
    s += oneof->name();
    s += '(';
    s += field->name();
    s += ')';
  } else {
    s += field->name();
  }
  return s;
}

DecodeError make_error(DecodeErrorKind kind, std::string context) {
  DecodeError e;
  e.kind = kind;
  e.message = kind_text(kind);
  if (!context.empty()) {
    e.message += " at ";
    e.message += context;
  }
  e.context = std::move(context);
  return e;
}

enum class VarintResult { Ok, Truncated, TooLong };

VarintResult read_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return VarintResult::Truncated;
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return VarintResult::Ok;
  }
  return VarintResult::TooLong;
}

class Walker {
 public:
  explicit Walker(const DecodeLimits& limits) : limits_(limits) {}

  std::expected<void, DecodeError> message(const Descriptor& type, const std::uint8_t* p,
                                           const std::uint8_t* end, int depth) {
    while (p < end) {
      std::uint64_t tag;
      if (auto r = varint(type, nullptr, p, end, tag); !r) return r;
      const std::uint64_t number = tag >> 3;
      const auto wt = static_cast<std::uint32_t>(tag & 7);
      if (number == 0 || number > kMaxFieldNumber) {
        return fail(DecodeErrorKind::Malformed, type, nullptr);
      }
      const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(number));
      if (field == nullptr) {
        if (auto r = skip(type, wt, number, p, end, depth); !r) return r;
        continue;
      }
      if (auto r = known(type, *field, wt, p, end, depth); !r) return r;
    }
    return {};
  }

 private:
  std::expected<void, DecodeError> known(const Descriptor& type, const FieldDescriptor& field,
                                         std::uint32_t wt, const std::uint8_t*& p,
                                         const std::uint8_t* end, int depth) {
    const std::uint32_t expected = wire_type_of(field);
    if (field.is_packable() && wt == kLengthDelimited) return packed(type, field, p, end);
    if (wt != expected) return fail(DecodeErrorKind::WrongWireType, type, &field);
    switch (wt) {
      case kVarint: {
        std::uint64_t v;
        return varint(type, &field, p, end, v);
      }
      case kFixed64:
        return advance(type, &field, p, end, 8);
      case kFixed32:
        return advance(type, &field, p, end, 4);
      case kLengthDelimited: {
        std::size_t len = 0;
        if (auto r = length(type, &field, p, end, len); !r) return r;
        const std::uint8_t* body = p;
        p += len;
        if (field.type() == FieldDescriptor::TYPE_STRING) {
          const std::string_view s(reinterpret_cast<const char*>(body), len);
          if (!text::valid_utf8(s)) return fail(DecodeErrorKind::InvalidUtf8, type, &field);
          return {};
        }
        if (field.type() == FieldDescriptor::TYPE_MESSAGE) {
          if (depth + 1 > limits_.max_depth) return fail(DecodeErrorKind::TooDeep, type, &field);
          path_.emplace_back(&type, &field);
          auto r = message(*field.message_type(), body, body + len, depth + 1);
          path_.pop_back();
          return r;
        }
        return {};
      }
      default:
        return fail(DecodeErrorKind::Malformed, type, &field);
    }
  }

  std::expected<void, DecodeError> packed(const Descriptor& type, const FieldDescriptor& field,
                                          const std::uint8_t*& p, const std::uint8_t* end) {
    std::size_t len = 0;
    if (auto r = length(type, &field, p, end, len); !r) return r;
    const std::uint8_t* q = p;
    const std::uint8_t* stop = p + len;
    p = stop;
    switch (wire_type_of(field)) {
      case kFixed64:
        if (len % 8 != 0) return fail(DecodeErrorKind::Truncated, type, &field);
        return {};
      case kFixed32:
        if (len % 4 != 0) return fail(DecodeErrorKind::Truncated, type, &field);
        return {};
      default:
        while (q < stop) {
          std::uint64_t v;
          if (auto r = varint(type, &field, q, stop, v); !r) return r;
        }
        return {};
    }
  }

  std::expected<void, DecodeError> skip(const Descriptor& type, std::uint32_t wt,
                                        std::uint64_t number, const std::uint8_t*& p,
                                        const std::uint8_t* end, int depth) {
    switch (wt) {
      case kVarint: {
        std::uint64_t v;
        if (auto r = varint(type, nullptr, p, end, v); !r) return r;
        return {};
      }
      case kFixed64:
        return advance(type, nullptr, p, end, 8);
      case kFixed32:
        return advance(type, nullptr, p, end, 4);
      case kLengthDelimited: {
        std::size_t len = 0;
        if (auto r = length(type, nullptr, p, end, len); !r) return r;
        p += len;
        return {};
      }
      case kStartGroup:
        return skip_group(type, number, p, end, depth + 1);
      default:
        // A stray end-group or one of the two unused wire types.
        return fail(DecodeErrorKind::Malformed, type, nullptr);
    }
  }

  // Unknown groups nest like messages, so they share the depth bound.
  std::expected<void, DecodeError> skip_group(const Descriptor& type, std::uint64_t number,
                                              const std::uint8_t*& p, const std::uint8_t* end,
                                              int depth) {
    if (depth > limits_.max_depth) return fail(DecodeErrorKind::TooDeep, type, nullptr);
    while (true) {
      if (p >= end) return fail(DecodeErrorKind::Truncated, type, nullptr);
      std::uint64_t tag;
      if (auto r = varint(type, nullptr, p, end, tag); !r) return r;
      const std::uint64_t inner = tag >> 3;
      const auto wt = static_cast<std::uint32_t>(tag & 7);
      if (inner == 0 || inner > kMaxFieldNumber) {
        return fail(DecodeErrorKind::Malformed, type, nullptr);
      }
      if (wt == kEndGroup) {
        if (inner != number) return fail(DecodeErrorKind::Malformed, type, nullptr);
        return {};
      }
      if (auto r = skip(type, wt, inner, p, end, depth); !r) return r;
    }
  }

  std::expected<void, DecodeError> length(const Descriptor& type, const FieldDescriptor* field,
                                          const std::uint8_t*& p, const std::uint8_t* end,
                                          std::size_t& len) {
    std::uint64_t v;
    if (auto r = varint(type, field, p, end, v); !r) return r;
    if (v > static_cast<std::uint64_t>(end - p)) {
      return fail(DecodeErrorKind::Truncated, type, field);
    }
    len = static_cast<std::size_t>(v);
    return {};
  }

  std::expected<void, DecodeError> advance(const Descriptor& type, const FieldDescriptor* field,
                                           const std::uint8_t*& p, const std::uint8_t* end,
                                           std::size_t n) {
    if (static_cast<std::size_t>(end - p) < n) {
      return fail(DecodeErrorKind::Truncated, type, field);
    }
    p += n;
    return {};
  }

  // Reads one varint, failing at `field` (or the message) when it is cut or too long.
  std::expected<void, DecodeError> varint(const Descriptor& type, const FieldDescriptor* field,
                                          const std::uint8_t*& p, const std::uint8_t* end,
                                          std::uint64_t& v) const {
    switch (read_varint(p, end, v)) {
      case VarintResult::Ok: return {};
      case VarintResult::Truncated: return fail(DecodeErrorKind::Truncated, type, field);
      case VarintResult::TooLong: break;
    }
    return fail(DecodeErrorKind::BadVarint, type, field);
  }

  std::unexpected<DecodeError> fail(DecodeErrorKind kind, const Descriptor& type,
                                    const FieldDescriptor* field) const {
    std::string context;
    for (const auto& [t, f] : path_) {
      context += step_text(*t, f);
      context += " > ";
    }
    context += step_text(type, field);
    return std::unexpected(make_error(kind, std::move(context)));
  }

  const DecodeLimits& limits_;
  std::vector<std::pair<const Descriptor*, const FieldDescriptor*>> path_;
};

}  // namespace

std::expected<void, DecodeError> check_wire(const Descriptor& type, std::string_view bytes,
                                            const DecodeLimits& limits) {
  if (bytes.size() > limits.max_bytes || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(make_error(DecodeErrorKind::TooLarge, type.name()));
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  Walker walker(limits);
  return walker.message(type, p, p + bytes.size(), 0);
}

std::expected<void, DecodeError> decode_into(google::protobuf::Message& out,
                                             std::string_view bytes, const DecodeLimits& limits) {
  out.Clear();
  if (auto r = check_wire(*out.GetDescriptor(), bytes, limits); !r) return r;
  if (!out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    out.Clear();
    return std::unexpected(make_error(DecodeErrorKind::Malformed, out.GetDescriptor()->name()));
  }
  return {};
}

std::string encode(const google::protobuf::MessageLite& message) {
  std::string out;
  out.resize(message.ByteSizeLong());
  message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

}  // namespace orlind::proto
