// The core-backed repository's people (the own handle, finding others, contacts) and the
// own profile with the names and pictures kept for others.

#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// Asks for the own handle once, on opening. The callback holds the shared handle, not `this`.
void CorePeople::opened(const Handle& m) {
  m->myHandle().then(_c.receiver(),
                     [kept = _handle](const gen::Pending<QString, gen::MessengerError>::Result& h) {
                       // Filled only while still empty. If setHandle() has stored "new" before
                       // this answer arrives with "old", "new" stays. A failed read leaves the
                       // handle empty.
                       if (h && kept->isEmpty()) *kept = *h;
                     });
}

// Wraps the caller's reply so that the kept handle is updated before `done` runs. The wrapper is
// always callable, so the handle is remembered even when the caller passed no reply.
void CorePeople::setHandle(const QString& handle, Reply<HandleResult> done) {
  auto remember = [kept = _handle, done = std::move(done)](MessagingResult<HandleResult> r) {
    // Two checks: the call itself may fail, or it may succeed with a status that is not ok, such
    // as a handle that was not accepted. Neither may replace the kept handle.
    if (r && r->ok) *kept = r->handle;
    if (done) done(std::move(r));
  };
  _c.ask(
      Reply<HandleResult>(std::move(remember)), false,
      [handle](const gen::Messenger& m) { return m.setHandle(handle); },
      [](const gen::HandleStatus& h) { return core_forms::handleResult(h, true); });
}

// Asks about a handle without setting it, so the kept one is untouched. The same core status is
// converted with false here and with true in setHandle().
void CorePeople::checkHandle(const QString& handle, Reply<HandleResult> done) {
  _c.ask(
      std::move(done), false, [handle](const gen::Messenger& m) { return m.checkHandle(handle); },
      [](const gen::HandleStatus& h) { return core_forms::handleResult(h, false); });
}

// The answer already has the app's type, so it passes unchanged. An empty optional means success
// without a match.
void CorePeople::lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) {
  _c.ask(
      std::move(done), false, [handle](const gen::Messenger& m) { return m.lookupHandle(handle); },
      std::identity());
}

void CorePeople::phoneHidden(Reply<bool> done) {
  _c.ask(
      std::move(done), false, [](const gen::Messenger& m) { return m.phoneHidden(); },
      [](bool hidden) { return hidden; });
}

// `done` gets the value the core reports after the change, not the one asked for, so a screen
// should show the answer and not its own request.
void CorePeople::setPhoneHidden(bool hidden, Reply<bool> done) {
  _c.ask(
      std::move(done), false,
      [hidden](const gen::Messenger& m) { return m.setPhoneHidden(hidden); },
      [](bool now) { return now; });
}

// The matches need no conversion of their own; only the container changes, from a Qt list to a
// vector.
void CorePeople::lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) {
  _c.ask(
      std::move(done), false,
      [phones](const gen::Messenger& m) { return m.lookupContacts(phones); },
      [](const QList<ContactMatch>& l) { return std::vector<ContactMatch>(l.begin(), l.end()); });
}

// Here each entry does have a form of its own in the core and is converted one by one, keeping the
// order.
void CorePeople::listContacts(Reply<std::vector<Contact>> done) {
  _c.ask(
      std::move(done), false, [](const gen::Messenger& m) { return m.listContacts(); },
      [](const QList<gen::Contact>& l) { return each<Contact>(l, core_forms::contact); });
}

// The optional is handed to the conversion whole, so core_forms::profile() also deals with an
// absent profile.
void CoreProfile::myProfile(Reply<std::optional<Profile>> done) {
  _c.ask(
      std::move(done), false, [](const gen::Messenger& m) { return m.myProfile(); },
      [](const std::optional<gen::Profile>& p) { return core_forms::profile(p); });
}

// Converted at the moment of the call, in the capture, so later changes to the caller's profile do
// not affect what is sent.
void CoreProfile::setMyProfile(const Profile& profile, DoneReply done) {
  _c.act(std::move(done), [p = core_forms::profileToCore(profile)](const gen::Messenger& m) {
    return m.setMyProfile(p);
  });
}

// An absent name goes to the core as absent, apart from an empty string.
void CoreProfile::setPeerName(const QString& peer, std::optional<QString> name, DoneReply done) {
  _c.act(std::move(done),
         [peer, name](const gen::Messenger& m) { return m.setPeerName(peer, name); });
}

// The picture's bytes are captured by value and passed on unchecked; nothing here tests that they
// are a JPEG.
void CoreProfile::setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                                DoneReply done) {
  _c.act(std::move(done),
         [peer, jpeg](const gen::Messenger& m) { return m.setPeerAvatar(peer, jpeg); });
}

}  // namespace orlind::app
