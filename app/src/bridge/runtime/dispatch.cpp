// The two call forms over the core's dispatch entries. Arguments are written
// straight into a buffer from the core's allocator and handed over; a sync
// answer is read in place and always given back.

#include <QByteArray>
#include <exception>
#include <expected>

#include "bridge/runtime/binding.h"
#include "bridge/runtime/call.h"
#include "shell/guarded_application.h"

namespace orlind::app::bridge::runtime {
namespace {

// The answer a sync call gets when something on the app's side threw while it
// ran: a panic whose text starts with this marker, names the error and ends
// with the call stack where it was caught.
constexpr char kAppAbortMarker[] = "aborted on the app side: ";

QByteArray panicAnswer(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  QByteArray answer;
  answer.append(char(3));
  const auto n = static_cast<std::int32_t>(utf8.size());
  answer.append(reinterpret_cast<const char*>(&n), 4);
  answer.append(utf8);
  return answer;
}

// Gives the core's answer buffer back however the call ends.
class AnswerGuard {
 public:
  AnswerGuard(AnswerFreeFn free, OrlindAppSyncAnswer answer) : _free(free), _answer(answer) {}
  ~AnswerGuard() {
    if (_answer.data != nullptr) _free(_answer.data, _answer.length);
  }
  AnswerGuard(const AnswerGuard&) = delete;
  AnswerGuard& operator=(const AnswerGuard&) = delete;
  QByteArrayView bytes() const {
    return _answer.data != nullptr && _answer.length > 0
               ? QByteArrayView(_answer.data, _answer.length)
               : QByteArrayView();
  }

 private:
  AnswerFreeFn _free;
  OrlindAppSyncAnswer _answer;
};

// The arguments in a buffer of the core's allocator, or why the call cannot be
// sent; the writer's destructor then gives the buffer back to the core.
std::expected<ReleasedBuffer, CoreStateError> encodeArguments(const Binding& binding,
                                                              const Encode& encode) {
  auto allocator = binding.allocator();
  if (!allocator) return std::unexpected(allocator.error());
  WireWriter w(**allocator);
  if (encode && w.ok()) encode(w);
  if (!w.ok()) return std::unexpected(*w.fault());
  return w.release();
}

}  // namespace

std::optional<CoreStateError> dispatchNormal(std::int32_t functionId, const Encode& encode,
                                             OnAnswer onAnswer) {
  auto binding = boundCore();
  if (!binding) return binding.error();
  auto dispatch = (*binding)->dispatch();
  if (!dispatch) return dispatch.error();
  auto args = encodeArguments(**binding, encode);
  if (!args) return args.error();
  const auto port = openAnswerPort(std::move(onAnswer));
  (*dispatch)(functionId, port, args->data, args->capacity, args->length);
  return std::nullopt;
}

std::optional<CoreStateError> dispatchSync(std::int32_t functionId, const Encode& encode,
                                           const OnAnswer& onAnswer) {
  auto binding = boundCore();
  if (!binding) return binding.error();
  auto dispatch = (*binding)->dispatchSync();
  if (!dispatch) return dispatch.error();
  auto answerFree = (*binding)->answerFree();
  if (!answerFree) return answerFree.error();
  auto args = encodeArguments(**binding, encode);
  if (!args) return args.error();
  AnswerGuard answer(*answerFree, (*dispatch)(functionId, args->data, args->capacity, args->length));
  QString failure;
  try {
    onAnswer(answer.bytes());
    return std::nullopt;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(kAppAbortMarker) + QString::fromUtf8(e.what());
  } catch (...) {
    failure = QString::fromUtf8(kAppAbortMarker) + QStringLiteral("unknown exception");
  }
  failure += QLatin1Char('\n') + currentStackTrace();
  try {
    onAnswer(panicAnswer(failure));
  } catch (...) {
    // The caller then sees no answer at all, which it reports as a failure.
  }
  return std::nullopt;
}

}  // namespace orlind::app::bridge::runtime
