// Error values of the protocol layer.
#pragma once

#include <string>

namespace orlind::proto {

enum class DecodeErrorKind {
  TooLarge,       // input above the caller's size limit
  Truncated,      // a length or fixed-width value runs past the end
  BadVarint,      // a varint longer than 10 bytes or cut short
  WrongWireType,  // a known field arrived with another wire type
  TooDeep,        // nesting deeper than the limit
  InvalidUtf8,    // a string field that is not valid UTF-8
  Malformed,      // anything else the encoding forbids (field 0, bad group, bad wire type)
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Malformed;
  // Where decoding failed, outermost first, e.g. "ServerFrame.body(event) > InboxEvent.seq".
  std::string context;
  // A readable text holding the kind and the context; it never carries field contents.
  std::string message;
};

// Refusals and protocol failures of the helpers; `message` is the fixed text the caller shows
// or logs, never a value taken from the peer.
enum class ProtoErrorKind {
  Malformed,         // bytes or values that cannot be used
  UnexpectedReply,   // an answer of another kind than the request expects
  WrongDevice,       // the service answered for another account or device
  Refused,           // a writer's or reader's rule refuses the value
  NotAddressedToUs,  // a sealed message whose recipient is another device or account
  TooHard,           // proof of work beyond the ceiling
  TimedOut,
  Cancelled,
};

struct ProtoError {
  ProtoErrorKind kind = ProtoErrorKind::Refused;
  std::string message;
};

inline ProtoError refused(std::string text) { return {ProtoErrorKind::Refused, std::move(text)}; }

}  // namespace orlind::proto
