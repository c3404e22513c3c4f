#pragma once

// One reference of a long-lived core object (an open messenger, a link
// session, a backup hand-off). The core counts references per object; a
// HandleRef owns exactly one and gives it back when destroyed, from whatever
// thread drops the last owner. Passing a handle to a call retains one more
// reference for the core, which drops it when the call has ended; the caller's
// own reference is untouched, so a call in progress keeps the object alive
// even when the app lets go of it meanwhile.

#include <cstdint>
#include <memory>

#include "bridge/runtime/wire.h"

namespace orlind::app::bridge {

enum class HandleType { Messenger, LinkSession, BackupHandoff };

const char* handleTypeName(HandleType type);

class HandleRef {
 public:
  HandleRef(HandleType type, std::uint64_t id, std::int32_t sizeHint);
  ~HandleRef();
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;

  HandleType type() const { return _type; }
  std::uint64_t id() const { return _id; }
  // The object's size on the core side, as the core reports it; informational.
  std::int32_t sizeHint() const { return _sizeHint; }

  // Retains one reference for the call and writes the identifier (8 bytes); without a
  // bound core or its retain entry the writer keeps the state error instead.
  void writeTo(WireWriter& w) const;

  // A creator's answer: the identifier (u64), then the size hint (i32). Null
  // when the reader fails; the reference then was never ours to release.
  static std::unique_ptr<HandleRef> read(WireReader& r, HandleType type);

 private:
  HandleType _type;
  std::uint64_t _id;
  std::int32_t _sizeHint;
};

// Writes `ref` as a handle argument; a null ref (a moved-from or never-opened
// handle object) leaves the writer with the state error `handleDisposed` naming `className`.
void writeHandle(WireWriter& w, const HandleRef* ref, const char* className);

}  // namespace orlind::app::bridge
