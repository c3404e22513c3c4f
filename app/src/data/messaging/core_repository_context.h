#pragma once

// What the core-backed repository's concerns share: the opening of the messenger and the
// object its answers come back on (none arrives after that object is gone), with the two
// ways of asking the open messenger: for an answer in the app's form, or only for done.
// A call made before the messenger is open waits for the opening; one made after a failed
// opening answers the opening's failure.

#include <QObject>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/messaging/core_conversions.h"
#include "data/messaging/messaging_repository.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

class CoreRepositoryContext {
 public:
  using Handle = std::shared_ptr<bridge::Messenger>;

  CoreRepositoryContext(QObject* receiver, MessengerOpening ready)
      : _receiver(receiver), _ready(std::move(ready)) {}

  QObject* receiver() const { return _receiver; }
  // The opening followed by the open step.
  const MessengerOpening& ready() const { return _ready; }

  // Runs `use` with the open messenger, or hands the opening's failure to `fail`.
  void whenOpen(std::function<void(const Handle&)> use,
                std::function<void(MessagingError)> fail) const;

  // `call` asks the messenger; its answer goes to `done` through `convert`. A refusable
  // call's refusals keep their kind (a broken verification, a closed chat).
  template <class T, class Call, class Convert>
  void ask(Reply<T> done, bool refusable, Call call, Convert convert) const {
    auto reply = std::make_shared<Reply<T>>(std::move(done));
    whenOpen(
        [receiver = _receiver, reply, refusable, call = std::move(call),
         convert = std::move(convert)](const Handle& m) {
          call(*m).then(receiver, [reply, refusable, convert](const auto& r) {
            if (!*reply) return;
            if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), refusable)));
            (*reply)(MessagingResult<T>(convert(*r)));
          });
        },
        failInto(reply));
  }

  template <class Call>
  void act(DoneReply done, Call call) const {
    auto reply = std::make_shared<DoneReply>(std::move(done));
    whenOpen(
        [receiver = _receiver, reply, call = std::move(call)](const Handle& m) {
          call(*m).then(receiver, [reply](const auto& r) {
            if (!*reply) return;
            if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
            (*reply)(Done());
          });
        },
        failInto(reply));
  }

  // Hands a failure to a shared reply, when it is still wanted.
  template <class R>
  static std::function<void(MessagingError)> failInto(std::shared_ptr<R> reply) {
    return [reply](MessagingError e) {
      if (*reply) (*reply)(std::unexpected(std::move(e)));
    };
  }

  // A refusal decided before the messenger is asked, answered from the event loop as every
  // answer is.
  void refuseLater(DoneReply done, MessagingError e) const;

  // The error of a failed opening in the app's form.
  static MessagingError openingError(const bridge::CallError<MessagingError>& e);

 private:
  QObject* _receiver;
  MessengerOpening _ready;
};

namespace core_repository {

inline MessagingError failure(const QString& text) {
  return MessagingError{MessagingError::Kind::Failed, text, {}};
}

// A count or an index for the core, which takes none below 0.
inline std::uint32_t unsignedOf(int v) {
  return static_cast<std::uint32_t>(std::max(v, 0));
}

template <class T, class F>
std::vector<T> each(const QList<auto>& in, F f) {
  std::vector<T> out;
  out.reserve(static_cast<size_t>(in.size()));
  for (const auto& v : in) out.push_back(f(v));
  return out;
}

}  // namespace core_repository

}  // namespace orlind::app
