#pragma once

// The call mechanism every API function is a thin use of. A normal call writes
// its arguments into a core-owned buffer, hands it to `core_dispatch` with a
// one-shot answer port and returns a Pending that completes when the answer
// arrives on the UI thread; a sync call hands the buffer to
// `core_dispatch_sync` and decodes the answer in place. Neither throws: a call
// the bridge cannot send (no core bound, a missing entry, a disposed handle, no
// memory for the arguments) answers a CoreStateError and sends nothing.
//
// An answer is one action byte and a payload: 0 success and the result, 1 the
// function's error value, 2 a stream's end marker, 3 a panic text.

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "bridge/runtime/result.h"
#include "bridge/runtime/wire.h"

namespace orlind::app::bridge {

using Encode = std::function<void(WireWriter&)>;
// Called once on the UI thread with the whole answer (action byte first); the
// bytes are valid only during the call.
using OnAnswer = std::function<void(QByteArrayView answer)>;

namespace runtime {
// Encodes at once, then dispatches; answers the state error instead, and never
// calls `onAnswer`, when the binding is absent or the writer refused the
// arguments (nothing is sent).
std::optional<CoreStateError> dispatchNormal(std::int32_t functionId, const Encode& encode,
                                             OnAnswer onAnswer);
// Runs the core function on this thread; `onAnswer` sees the answer before the
// buffer goes back to the core. The state error as above.
std::optional<CoreStateError> dispatchSync(std::int32_t functionId, const Encode& encode,
                                           const OnAnswer& onAnswer);
}  // namespace runtime

// ---- decoding an answer ----

// How a result of type T is read; the generator adds overloads of `get` for
// records and the handle classes specialise it for their creators' answers.
template <class T>
struct AnswerValue {
  static void read(WireReader& r, T& out) { get(r, out); }
};
template <>
struct AnswerValue<Unit> {
  static void read(WireReader&, Unit&) {}
};

template <class E>
struct AnswerError {
  static void read(WireReader& r, E& out) { get(r, out); }
};
template <>
struct AnswerError<CoreTextError> {
  static void read(WireReader& r, CoreTextError& out) { out.message = r.getText(); }
};

template <class T, class E>
CallResult<T, E> decodeAnswer(QByteArrayView answer) {
  auto failure = [&](const QString& why) -> CallResult<T, E> {
    return std::unexpected(CallError<E>(CoreFailure{why, answer.toByteArray()}));
  };
  if (answer.isEmpty()) return failure(QStringLiteral("empty answer"));
  WireReader r(answer.sliced(1));
  const auto action = static_cast<std::uint8_t>(answer[0]);
  switch (action) {
    case 0: {
      T value{};
      AnswerValue<T>::read(r, value);
      if (!r.ok()) return failure(QStringLiteral("cannot read the result: ") + r.error());
      if (!r.atEnd()) return failure(QStringLiteral("%1 bytes left after the result").arg(r.remaining()));
      return value;
    }
    case 1: {
      if constexpr (std::is_same_v<E, NoError>) {
        return failure(QStringLiteral("an error answer arrived for a call without error type"));
      } else {
        E error{};
        AnswerError<E>::read(r, error);
        if (!r.ok()) return failure(QStringLiteral("cannot read the error: ") + r.error());
        if (!r.atEnd()) return failure(QStringLiteral("%1 bytes left after the error").arg(r.remaining()));
        return std::unexpected(CallError<E>(std::move(error)));
      }
    }
    case 2:
      return failure(QStringLiteral("a stream's end marker arrived as the answer of a call"));
    case 3: {
      QString text = r.getText();
      if (!r.ok()) return failure(QStringLiteral("cannot read the panic text: ") + r.error());
      return std::unexpected(CallError<E>(CorePanic{text}));
    }
    default:
      return failure(QStringLiteral("unsupported answer action %1").arg(action));
  }
}

// ---- the two call forms ----

template <class T, class E>
Pending<T, E> normalCall(std::int32_t functionId, const Encode& encode) {
  Pending<T, E> pending;
  auto refused = runtime::dispatchNormal(
      functionId, encode, [pending](QByteArrayView answer) { pending.complete(decodeAnswer<T, E>(answer)); });
  if (refused) pending.complete(std::unexpected(CallError<E>(std::move(*refused))));
  return pending;
}

template <class T, class E>
CallResult<T, E> syncCall(std::int32_t functionId, const Encode& encode) {
  std::optional<CallResult<T, E>> out;
  auto refused =
      runtime::dispatchSync(functionId, encode, [&](QByteArrayView answer) { out = decodeAnswer<T, E>(answer); });
  if (refused) return std::unexpected(CallError<E>(std::move(*refused)));
  if (!out) return std::unexpected(CallError<E>(CoreFailure{QStringLiteral("no answer"), {}}));
  return std::move(*out);
}

}  // namespace orlind::app::bridge
