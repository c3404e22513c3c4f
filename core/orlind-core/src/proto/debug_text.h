// One-line diagnostic rendering of a message that never shows secrets or personal text.
#pragma once

#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace orlind::proto {

// Byte fields (keys, tokens, ciphertexts, identifiers) show as their length; string fields
// show in clear only when they name users or describe software, every other string as its
// length in characters. Long lists and deep output are cut.
std::string debug_text(const google::protobuf::Message& message);

// The name of the oneof member that is set, as the protocol names variants ("HelloOk",
// "Event", "ChatMessage"), or "none".
std::string variant_name(const google::protobuf::Message& message, std::string_view oneof);

}  // namespace orlind::proto
