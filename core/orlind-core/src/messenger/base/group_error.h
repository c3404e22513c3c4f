#pragma once
// The error of a v2 group operation: a kind the caller can tell the failures apart by, and
// the text the application shows after "group: " (callers match some of these texts, so
// they stay as they are).
#include <string>
#include <utility>

namespace orlind::store {
struct StoreError;
}

namespace orlind::messenger {

struct EngineError;

enum class GroupErrorKind {
  unavailable,       // the messenger runs without the group engine
  unknown_group,     // no state or record of the chat
  not_member,        // the user is no member of the group
  not_allowed,       // the account's place in the group does not allow the change
  invalid,           // a link, chat or post that names no group of this account
  not_ready,         // a key the operation needs is not held yet
  refused,           // the service said no; `message` is its text
  unexpected_reply,  // the service answered with something else
  engine,            // the engine's request or work failed; `message` is its text
  storage,           // the store failed; `message` is its text
  devices,           // a user's devices could not be fetched
};

struct GroupError {
  GroupErrorKind kind = GroupErrorKind::engine;
  std::string message;

  static GroupError of(GroupErrorKind kind, std::string message) {
    return {kind, std::move(message)};
  }
  static GroupError unknown_group() { return of(GroupErrorKind::unknown_group, "unknown group"); }
  // Engine and store failures travel with their own display text.
  static GroupError from(const EngineError& e);
  static GroupError from(const store::StoreError& e);

  bool operator==(const GroupError&) const = default;
};

}  // namespace orlind::messenger
