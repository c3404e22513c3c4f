// The small tag-value framing that Olm and Megolm messages use: a varint tag whose low
// three bits give the value's type (0 varint, 2 length-prefixed bytes), then the value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orlind::crypto::olm_detail {

inline void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_bytes_field(std::vector<std::uint8_t>& out, std::uint8_t tag,
                            std::span<const std::uint8_t> value) {
  out.push_back(tag);
  put_varint(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

inline void put_varint_field(std::vector<std::uint8_t>& out, std::uint8_t tag, std::uint64_t v) {
  out.push_back(tag);
  put_varint(out, v);
}

// One field read from the framing. `bytes` is set for type 2, `number` for type 0.
struct WireField {
  std::uint64_t tag = 0;
  std::uint64_t number = 0;
  std::span<const std::uint8_t> bytes;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}
  bool done() const { return pos_ == data_.size(); }

  // Reads the next field; nullopt on a truncated field, an over-long varint or a value
  // type other than varint and bytes.
  std::optional<WireField> next() {
    WireField f;
    auto tag = varint();
    if (!tag) return std::nullopt;
    f.tag = *tag;
    switch (*tag & 7) {
      case 0: {
        auto v = varint();
        if (!v) return std::nullopt;
        f.number = *v;
        return f;
      }
      case 2: {
        auto len = varint();
        if (!len || *len > data_.size() - pos_) return std::nullopt;
        f.bytes = data_.subspan(pos_, static_cast<std::size_t>(*len));
        pos_ += static_cast<std::size_t>(*len);
        return f;
      }
      default:
        return std::nullopt;
    }
  }

 private:
  std::optional<std::uint64_t> varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) return std::nullopt;
      std::uint8_t b = data_[pos_++];
      if (shift == 63 && (b & 0x7e) != 0) return std::nullopt;  // would overflow 64 bits
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace orlind::crypto::olm_detail
