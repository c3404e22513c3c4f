/*
 * Makes calls wait for the messenger's opening and turns a failed opening into the app's error.
 */
#include "data/messaging/core_repository_context.h"

namespace orlind::app {

// The error may already be the app's own, and then it is returned with its kind; anything else
// becomes a Failed error carrying its text.
MessagingError CoreRepositoryContext::openingError(const bridge::CallError<MessagingError>& e) {
  if (const auto* m = std::get_if<MessagingError>(&e)) return *m;
  return core_repository::failure(bridge::errorText(e));
}

// Exactly one of the two functions is run per result of the opening.
void CoreRepositoryContext::whenOpen(std::function<void(const Handle&)> use,
                                     std::function<void(MessagingError)> fail) const {
  _ready.then(_receiver,
              [use = std::move(use), fail = std::move(fail)](const MessengerOpening::Result& r) {
                if (!r) return fail(openingError(r.error()));
                use(*r);
              });
}

// Queued, so `done` never runs inside the call that was refused.
void CoreRepositoryContext::refuseLater(DoneReply done, MessagingError e) const {
  QMetaObject::invokeMethod(
      _receiver,
      [done = std::move(done), e = std::move(e)] {
        if (done) done(std::unexpected(e));
      },
      Qt::QueuedConnection);
}

}  // namespace orlind::app
