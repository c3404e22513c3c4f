#include "bridge/runtime/handle.h"

#include "bridge/runtime/binding.h"
#include "bridge/runtime/result.h"

namespace orlind::app::bridge {

const char* handleTypeName(HandleType type) {
  switch (type) {
    case HandleType::Messenger:
      return "Messenger";
    case HandleType::LinkSession:
      return "LinkSession";
    case HandleType::BackupHandoff:
      return "BackupHandoff";
  }
  return "?";
}

HandleRef::HandleRef(HandleType type, std::uint64_t id, std::int32_t sizeHint)
    : _type(type), _id(id), _sizeHint(sizeHint) {}

HandleRef::~HandleRef() {
  // A handle only ever comes from a bound core; the entries are safe on any thread.
  if (const auto* binding = runtime::currentBinding()) {
    if (auto release = binding->release(_type)) release(_id);
  }
}

void HandleRef::writeTo(WireWriter& w) const {
  auto binding = runtime::boundCore();
  if (!binding) return w.refuse(binding.error());
  auto retain = (*binding)->retain(_type);
  if (!retain) return w.refuse(retain.error());
  // Written first so that a failing write leaves no reference behind.
  w.putU64(_id);
  if (w.ok()) (*retain)(_id);
}

std::unique_ptr<HandleRef> HandleRef::read(WireReader& r, HandleType type) {
  const auto id = r.getU64();
  const auto hint = r.getI32();
  if (!r.ok()) return nullptr;
  return std::make_unique<HandleRef>(type, id, hint);
}

void writeHandle(WireWriter& w, const HandleRef* ref, const char* className) {
  if (ref == nullptr) {
    return w.refuse({CoreStateError::Kind::handleDisposed,
                     QString::fromLatin1(className) + QStringLiteral(" was used after being disposed")});
  }
  ref->writeTo(w);
}

}  // namespace orlind::app::bridge
