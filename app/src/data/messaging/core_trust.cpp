// The core-backed repository's trust in peers.

#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// The refresh flag goes to the core unchanged. Both values are captured by copy, as in the other
// calls here, so the closure does not depend on the caller's arguments.
void CoreTrust::safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) {
  _c.ask(
      std::move(done), false,
      [peer, refresh](const gen::Messenger& m) { return m.safetyNumber(peer, refresh); },
      core_forms::safetyNumber);
}

// Goes through ask() because the core's bool must reach the caller. It already has the reply's
// type, so the converter returns it as it is. clearVerified has no such answer and uses act().
void CoreTrust::markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) {
  _c.ask(
      std::move(done), false,
      [peer, fingerprint](const gen::Messenger& m) {
        return m.markPeerVerified(peer, fingerprint);
      },
      [](bool v) { return v; });
}

void CoreTrust::clearVerified(const QString& peer, DoneReply done) {
  _c.act(std::move(done), [peer](const gen::Messenger& m) { return m.clearPeerVerified(peer); });
}

void CoreTrust::acceptBroken(const QString& peer, bool accept, DoneReply done) {
  _c.act(std::move(done),
         [peer, accept](const gen::Messenger& m) { return m.acceptBroken(peer, accept); });
}

void CoreTrust::peerTrust(const QString& peer, Reply<VerifiedState> done) {
  _c.ask(
      std::move(done), false, [peer](const gen::Messenger& m) { return m.peerTrust(peer); },
      core_forms::verifiedState);
}

}  // namespace orlind::app
