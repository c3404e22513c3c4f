#pragma once

// What a call of the core answers on the app side: the value, or one of the
// failures a call can end in. The typed errors of the interface (MessengerError,
// AccountError, LinkError) are generated records; CoreTextError is the plain
// text error of some functions and of event streams; CorePanic, CoreFailure and
// CoreStateError are the bridge's own.

#include <QByteArray>
#include <QString>
#include <expected>
#include <variant>

namespace orlind::app::bridge {

// The value of a function without result.
struct Unit {
  bool operator==(const Unit&) const = default;
};

// The error type of a function that has none: never built, never decoded.
struct NoError {
  bool operator==(const NoError&) const = default;
};

// The failure text of a core function whose error is a plain text, and of a stream.
struct CoreTextError {
  QString message;
  bool operator==(const CoreTextError&) const = default;
};

// The core function panicked (answer action 3), or the app's side of a sync call
// failed in a way that is not one of the interface's errors.
struct CorePanic {
  QString message;
  bool operator==(const CorePanic&) const = default;
};

// An answer the bridge cannot read: an unknown action byte, a payload that does
// not decode, an error answer for a function without error type (the raw answer
// is kept), or a stream's end marker in the answer of a call.
struct CoreFailure {
  QString message;
  QByteArray answer;
  bool operator==(const CoreFailure&) const = default;
};

// The call was never sent: the bridge refused it before the core saw it.
struct CoreStateError {
  enum class Kind {
    notLoaded,       // no core is bound yet (a call before the core was initialised)
    missingEntry,    // the bound library lacks an entry point the call needs
    handleDisposed,  // a handle object that is no longer live was passed
    outOfMemory,     // the arguments did not fit in a buffer of the core's allocator
  };
  Kind kind = Kind::notLoaded;
  QString message;
  bool operator==(const CoreStateError&) const = default;
};

template <class E>
using CallError = std::variant<E, CorePanic, CoreFailure, CoreStateError>;

template <class T, class E>
using CallResult = std::expected<T, CallError<E>>;

// The text of any call error, for logs and for callers that show one line.
template <class E>
QString errorText(const CallError<E>& error) {
  return std::visit(
      [](const auto& e) -> QString {
        if constexpr (requires { e.message; }) {
          return e.message;
        } else {
          return QStringLiteral("error");
        }
      },
      error);
}

}  // namespace orlind::app::bridge
