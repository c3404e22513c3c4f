#pragma once
// The backup archive's own records among the history lines: the own profile photo, three
// settings from the meta table and the bots document. Each is one compact JSON object whose
// first member is "t", the tag, so a reader can tell them by their first bytes; a tag this
// version does not know reads as `Other`.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "json/error.h"

namespace orlind::messenger::backup_extras {

struct OwnPhoto {
  std::string photo_id;  // lowercase hex
  std::string data;      // base64 of the JPEG
  bool operator==(const OwnPhoto&) const = default;
};
struct Settings {
  std::map<std::string, std::string> meta;  // key -> base64 of the stored value
  bool operator==(const Settings&) const = default;
};
struct Bots {
  std::string data;  // base64 of the bots document
  bool operator==(const Bots&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};

using Extra = std::variant<OwnPhoto, Settings, Bots, Other>;

std::string serialise(const Extra& extra);
// One line, blanks at both ends allowed; an error for anything but one such object.
std::expected<Extra, json::Error> parse(std::string_view line);

}  // namespace orlind::messenger::backup_extras
