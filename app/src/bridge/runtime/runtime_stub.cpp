// Placeholder until the binding lands: every call fails the binding check.
#include "bridge/core_lib.h"
#include "bridge/runtime/call.h"
#include "bridge/runtime/handle.h"
#include "bridge/runtime/ports.h"

namespace orlind::app::bridge {

namespace {
// Declared noreturn, so the bodies that consist of just this call need no return value after it.
[[noreturn]] void unbound() { throw CoreStateError("the core library has not been initialised"); }
}  // namespace

CoreLib& CoreLib::instance() {
  // Built on the first call and shared from then on; the language makes that first construction
  // thread-safe.
  static CoreLib lib;
  return lib;
}
Pending<Unit, CoreLoadError> CoreLib::init() {
  // The failure is already settled, so a caller finds it in the result and not as an exception.
  return Pending<Unit, CoreLoadError>::ready(
      std::unexpected(CallError<CoreLoadError>(CoreLoadError{QStringLiteral("not built yet")})));
}
bool CoreLib::isBound() const { return false; }
QString CoreLib::loaderTrail() const { return {}; }

// The returned texts are string literals, so they stay valid for the whole run and must not be
// freed.
const char* handleTypeName(HandleType type) {
  switch (type) {
    case HandleType::Messenger:
      return "Messenger";
    case HandleType::LinkSession:
      return "LinkSession";
    case HandleType::BackupHandoff:
      return "BackupHandoff";
  }
  // Reached when the value matches no case, for example a number cast to HandleType.
  return "?";
}

HandleRef::HandleRef(HandleType type, std::uint64_t id, std::int32_t sizeHint)
    : _type(type), _id(id), _sizeHint(sizeHint) {}
HandleRef::~HandleRef() = default;
void HandleRef::writeTo(WireWriter&) const { unbound(); }
std::unique_ptr<HandleRef> HandleRef::read(WireReader& r, HandleType type) {
  // The order is the format: eight bytes of id, then four of size hint. A failed read answers zero
  // and leaves the reader failed, so one check after both is enough.
  const auto id = r.getU64();
  const auto hint = r.getI32();
  if (!r.ok()) return nullptr;
  return std::make_unique<HandleRef>(type, id, hint);
}
void writeHandle(WireWriter& w, const HandleRef* ref, const char* className) {
  if (ref == nullptr) throw HandleDisposedError(std::string(className) + " was used after being disposed");
  ref->writeTo(w);
}

namespace runtime {
void dispatchNormal(std::int32_t, const Encode&, OnAnswer) { unbound(); }
void dispatchSync(std::int32_t, const Encode&, const OnAnswer&) { unbound(); }
std::unique_ptr<Port> openPort(std::function<void(QByteArrayView)>, bool) { unbound(); }
}  // namespace runtime

}  // namespace orlind::app::bridge
