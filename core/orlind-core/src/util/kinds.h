#pragma once
// Kinds that the store keeps and the protocol layer reads and writes, defined once below
// both so they share one numbering. The store's records and the wire keep their own
// numbers: receipt kinds are the same on both sides; attachment kinds are stored by name
// and numbered 1-4 on the wire (proto/attachment_rules.h converts).
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orlind::util {

// Receipt kinds: the numbers a Receipt carries on the wire and a receipt row keeps (the
// highest one seen from a device). 3 and values above 4 mean nothing.
enum class ReceiptKind : std::uint8_t { none = 0, delivered = 1, read = 2, opened = 4 };

// One order in the store, the core API and the application.
enum class AttachmentKind : std::uint8_t { Image, Video, Voice, File };

// The names stored records use (found by the record codec through argument lookup).
constexpr auto json_enum_names(AttachmentKind) {
  return std::array{std::pair{AttachmentKind::Image, std::string_view("Image")},
                    std::pair{AttachmentKind::Video, std::string_view("Video")},
                    std::pair{AttachmentKind::Voice, std::string_view("Voice")},
                    std::pair{AttachmentKind::File, std::string_view("File")}};
}

}  // namespace orlind::util
