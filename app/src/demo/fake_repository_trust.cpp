// The demo's trust in peers: safety numbers over the devices of both sides, verification,
// and a verified peer's new device breaking it.

#include <QCryptographicHash>
#include <algorithm>
#include <random>

#include "demo/fake_concerns.h"

namespace orlind::app {

// Both the ids and the device numbers are sorted, so the result does not depend on which side asks
// or on the order devices were added. Ids a with device 1 and b with devices 2 and 1 hash
// "a:1|b:1,2". Adding a device on either side changes the digest.
QByteArray FakeTrust::demoDigest(const QString& peer) const {
  QStringList ids{kMyId, peer};
  ids.sort();
  QStringList parts;
  for (const QString& id : ids) {
    std::vector<int> d = _w.devicesOf(id);
    std::sort(d.begin(), d.end());
    QStringList nums;
    for (int n : d) nums << QString::number(n);
    parts << id + ":" + nums.join(',');
  }
  return QCryptographicHash::hash(parts.join('|').toUtf8(), QCryptographicHash::Sha256);
}

// The digits come from a generator seeded with the digest, so the same devices give the same
// twelve groups each time. When the number is unavailable the groups stay empty, but the other
// fields are still filled.
void FakeTrust::safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) {
  SafetyNumber n;
  n.fingerprint = demoDigest(peer);
  n.available = !_noSafetyNumber.contains(peer);
  if (n.available) {
    std::seed_seq seed(n.fingerprint.begin(), n.fingerprint.end());
    std::mt19937 gen(seed);
    for (int i = 0; i < 12; ++i) {
      // Padding keeps each group at five digits: 4071 becomes "04071".
      n.groups << QString::number(gen() % 100000).rightJustified(5, '0');
    }
  }
  n.ownDeviceCount = static_cast<int>(_w.devicesOf(kMyId).size());
  n.peerDeviceCount = static_cast<int>(_w.devicesOf(peer).size());
  n.state = _w.trust.value(peer).state;
  n.refreshed = refresh && _w.connected;
  _w.complete(done, MessagingResult<SafetyNumber>(n));
}

// Compares with the digest as it is now: if a device was added after the number was shown, the
// reply is false and nothing changes. The stored device list is what addPeerDevice later checks
// against.
void FakeTrust::markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) {
  if (fingerprint != demoDigest(peer)) return _w.complete(done, MessagingResult<bool>(false));
  _w.trust[peer] = FakeWorld::PeerTrust{VerifiedState::Verified, _w.devicesOf(peer)};
  _w.acceptedBroken.remove(peer);
  _w.emitChatChanged(peer);
  _w.complete(done, MessagingResult<bool>(true));
}

void FakeTrust::clearVerified(const QString& peer, DoneReply done) {
  _w.acceptedBroken.remove(peer);
  if (_w.trust.remove(peer) > 0) {
    _w.emitChatChanged(peer);
  }
  _w.completeDone(done);
}

// Accepting lifts the block in brokenUnaccepted and restarts this peer's held-back messages in
// their old order. Those of other chats stay held.
void FakeTrust::acceptBroken(const QString& peer, bool accept, DoneReply done) {
  if (!accept) {
    _w.acceptedBroken.remove(peer);
    return _w.completeDone(done);
  }
  _w.acceptedBroken.insert(peer);
  std::vector<QString> release;
  std::vector<QString> keep;
  for (const QString& id : _w.heldBack) {
    (_w.chatOfMessage.value(id) == peer ? release : keep).push_back(id);
  }
  _w.heldBack = std::move(keep);
  for (const QString& id : release) _w.startDelivery(id);
  _w.completeDone(done);
}

void FakeTrust::peerTrust(const QString& peer, Reply<VerifiedState> done) {
  _w.complete(done, MessagingResult<VerifiedState>(_w.trust.value(peer).state));
}

// Only the state changes; the verified device list is kept. The line is added only to a chat that
// has messages, so no new chat appears.
void FakeTrust::breakTrust(const QString& peer) {
  _w.trust[peer].state = VerifiedState::Broken;
  if (!_w.chats.value(peer).empty()) {
    ChatNotice n;
    n.kind = ChatNoticeKind::VerificationBroken;
    n.actor = peer;
    n.actorName = _w.memberName(peer);
    _w.addNoticeLine(peer, n);
  }
  _w.emitVerificationBroken(peer);
}

int FakeTrust::addPeerDevice(const QString& peer) {
  std::vector<int> devices = _w.devicesOf(peer);
  // One above the highest number: devices 1 and 3 give 4. A user without an entry has device 1, so
  // the first one added is 2.
  const int added = *std::max_element(devices.begin(), devices.end()) + 1;
  devices.push_back(added);
  _w.devices[peer] = devices;

  ChatNotice n;
  n.kind = ChatNoticeKind::DeviceAdded;
  n.deviceId = added;
  const bool mine = peer == QLatin1String(kMyId);
  if (!mine) {
    n.actor = peer;
    n.actorName = _w.memberName(peer);
  }
  if (mine || !_w.chats.value(peer).empty()) _w.addNoticeLine(peer, n);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::PeerDeviceAdded;
  e.peer = peer;
  e.chatId = peer;
  _w.emitEvent(std::move(e));

  if (!mine) {
    const FakeWorld::PeerTrust t = _w.trust.value(peer);
    if (t.state == VerifiedState::Verified) {
      // Looks for a device that was not there at verification.
      const bool lacks = std::any_of(devices.begin(), devices.end(), [&](int d) {
        return std::find(t.devices.begin(), t.devices.end(), d) == t.devices.end();
      });
      // An already accepted break is not covered for the new device: the acceptance is withdrawn
      // and the event goes out again.
      if (lacks) breakTrust(peer);
    } else if (t.state == VerifiedState::Broken && _w.acceptedBroken.remove(peer)) {
      _w.emitVerificationBroken(peer);
    }
  }
  return added;
}

void FakeTrust::changePeerIdentity() {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::PeerIdentityChanged;
  _w.emitEvent(std::move(e));
}

}  // namespace orlind::app
