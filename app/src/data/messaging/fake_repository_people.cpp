// The demo repository's handles, contacts, profiles, devices and trust.
#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <random>

#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

namespace {
// Compared against handles that normaliseHandle has already lower-cased, so an entry with a
// capital letter would never match.
const QStringList kReservedHandles{"admin", "office", "support", "orlind", "info_team"};
}

// Trimming comes first so that an '@' behind leading spaces is still found: "  @Anna_K " becomes
// "anna_k". One '@' is removed; "@@anna" keeps the second and then fails the shape test in
// handleRefusal.
QString FakeMessagingRepository::normaliseHandle(const QString& handle) {
  QString h = handle.trimmed();
  if (h.startsWith('@')) h.remove(0, 1);
  return h.toLower();
}

// Expects the output of normaliseHandle and returns the first reason that applies, or an empty
// string when the handle can be used. The order decides the answer: "abot" has four characters, so
// it gives "reward_only" and never reaches the "bot" test, and an empty handle gives "invalid"
// rather than "company_only".
QString FakeMessagingRepository::handleRefusal(const QString& h) const {
  static const QRegularExpression shape("^[a-z][a-z0-9_]*$");
  if (h.size() > 32) return "too_long";
  if (!shape.match(h).hasMatch() || h.endsWith('_') || h.contains("__")) return "invalid";
  if (h.size() < 4) return "company_only";
  if (h.size() == 4) return "reward_only";
  if (h.endsWith("bot")) return "bot_only";
  if (kReservedHandles.contains(h)) return "reserved_role";
  // The user's current handle is also in _handles, so it is exempted here; otherwise checking or
  // saving it again would answer "taken".
  if (_handles.contains(h) && h != _myHandle) return "taken";
  return {};
}

void FakeMessagingRepository::checkHandle(const QString& handle, Reply<HandleResult> done) {
  // The parameter is a reference, but the lambda runs after this call has returned, so it captures
  // its own copies.
  later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    const QString reason = handleRefusal(h);
    complete(done, MessagingResult<HandleResult>(HandleResult{h, reason.isEmpty(), reason, {}}));
  });
}

void FakeMessagingRepository::setHandle(const QString& handle, Reply<HandleResult> done) {
  later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    // An empty handle means giving up the current one. It skips handleRefusal, which would call it
    // invalid.
    const QString reason = h.isEmpty() ? QString() : handleRefusal(h);
    if (!reason.isEmpty()) {
      complete(done, MessagingResult<HandleResult>(HandleResult{_myHandle, false, reason, {}}));
      return;
    }
    // The old entry must go before _myHandle is overwritten, since that field holds its key. A
    // refused request has already returned above with the old handle still in place.
    if (!_myHandle.isEmpty()) _handles.remove(_myHandle);
    _myHandle = h;
    if (!h.isEmpty()) _handles.insert(h, kMyId);
    complete(done, MessagingResult<HandleResult>(HandleResult{h, true, {}, {}}));
  });
}

void FakeMessagingRepository::lookupHandle(const QString& handle,
                                           Reply<std::optional<HandleMatch>> done) {
  later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    std::optional<HandleMatch> match;
    // The user's own handle gives no match, like an unknown one; both are successful replies
    // holding an empty optional.
    if (_handles.contains(h) && h != _myHandle) match = HandleMatch{h, _handles.value(h)};
    complete(done, MessagingResult<std::optional<HandleMatch>>(match));
  });
}

void FakeMessagingRepository::phoneHidden(Reply<bool> done) {
  later(kStepMs, [this, done] { complete(done, MessagingResult<bool>(_phoneHidden)); });
}

void FakeMessagingRepository::setPhoneHidden(bool hidden, Reply<bool> done) {
  later(kStepMs, [this, hidden, done] {
    _phoneHidden = hidden;
    complete(done, MessagingResult<bool>(_phoneHidden));
  });
}

void FakeMessagingRepository::lookupContacts(const QStringList& phones,
                                             Reply<std::vector<ContactMatch>> done) {
  later(kStepMs, [this, phones, done] {
    std::vector<ContactMatch> out;
    for (const QString& phone : phones) {
      // An empty number or one ending in 0 gets no match, which lets the demo show contacts that
      // aren't found.
      if (phone.isEmpty() || phone.endsWith('0')) continue;
      QString digits;
      for (QChar c : phone) {
        if (c.isDigit()) digits += c;
      }
      // The id is built from the digits alone: "+1 555-0123" gives "u15550123". Two spellings of
      // one number therefore share an id, and _phones keeps the later spelling.
      const QString id = "u" + digits;
      _phones[id] = phone;
      out.push_back(ContactMatch{phone, id});
    }
    complete(done, MessagingResult<std::vector<ContactMatch>>(std::move(out)));
  });
}

// Sources are tried in order: the name set through setPeerName, the contact name, then the peer's
// profile name. A blank profile name counts as none, so callers can apply their own fallback.
std::optional<QString> FakeMessagingRepository::displayName(const QString& userId) const {
  if (auto n = _peerNames.constFind(userId); n != _peerNames.constEnd()) return *n;
  if (auto n = _contactNames.constFind(userId); n != _contactNames.constEnd()) return *n;
  if (auto p = _peerProfiles.constFind(userId); p != _peerProfiles.constEnd() && p->name) {
    const QString t = p->name->trimmed();
    if (!t.isEmpty()) return t;
  }
  return std::nullopt;
}

QString FakeMessagingRepository::memberName(const QString& userId) const {
  // The user's own id is settled first and may give an empty string. For others the phone number,
  // then the raw id, stands in for a missing name.
  if (userId == QLatin1String(kMyId)) {
    return _myProfile && _myProfile->name ? _myProfile->name->trimmed() : QString();
  }
  if (auto n = displayName(userId)) return *n;
  const QString phone = _phones.value(userId);
  return phone.isEmpty() ? userId : phone;
}

void FakeMessagingRepository::listContacts(Reply<std::vector<Contact>> done) {
  std::vector<QString> ids;
  // An id can be in both _contactNames and _phones, so each is added once.
  auto add = [&](const QString& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (auto it = _contactNames.constBegin(); it != _contactNames.constEnd(); ++it) add(it.key());
  for (auto it = _phones.constBegin(); it != _phones.constEnd(); ++it) add(it.key());
  std::vector<Contact> out;
  for (const QString& id : ids) {
    Contact c;
    c.userId = id;
    c.phone = _phones.value(id);
    c.name = displayName(id);
    if (auto p = _peerProfiles.constFind(id); p != _peerProfiles.constEnd()) c.avatar = p->avatar;
    // Runs after the profile avatar so that a picture set through setPeerAvatar wins.
    if (auto own = _peerAvatars.constFind(id); own != _peerAvatars.constEnd()) c.avatar = *own;
    out.push_back(std::move(c));
  }
  // Nameless contacts go after every named one, ordered by phone.
  const QString last = QString::fromUcs4(U"\U0010FFFF", 1);
  // Names compare in lower case, so "anna" sorts before "Bob". Contacts with equal keys keep the
  // order in which they were collected.
  auto key = [&](const Contact& c) { return c.name ? c.name->toLower() : last + c.phone; };
  std::stable_sort(out.begin(), out.end(),
                   [&](const Contact& a, const Contact& b) { return key(a) < key(b); });
  complete(done, MessagingResult<std::vector<Contact>>(std::move(out)));
}

void FakeMessagingRepository::myProfile(Reply<std::optional<Profile>> done) {
  complete(done, MessagingResult<std::optional<Profile>>(_myProfile));
}

void FakeMessagingRepository::setMyProfile(const Profile& profile, DoneReply done) {
  later(kStepMs, [this, profile, done] {
    _myProfile = profile;
    completeDone(done);
  });
}

void FakeMessagingRepository::setPeerName(const QString& peer, std::optional<QString> name,
                                          DoneReply done) {
  // A missing or blank name removes the entry, and displayName then falls back to its next source.
  if (name && !name->trimmed().isEmpty()) {
    _peerNames[peer] = name->trimmed();
  } else {
    _peerNames.remove(peer);
  }
  emitChatChanged(peer);
  completeDone(done);
}

void FakeMessagingRepository::setPeerAvatar(const QString& peer,
                                            const std::optional<QByteArray>& jpeg, DoneReply done) {
  if (jpeg && !jpeg->isEmpty()) {
    _peerAvatars[peer] = *jpeg;
  } else {
    _peerAvatars.remove(peer);
  }
  emitChatChanged(peer);
  completeDone(done);
}

// ---- devices and trust ------------------------------------------------------

std::vector<int> FakeMessagingRepository::devicesOf(const QString& userId) const {
  auto it = _devices.constFind(userId);
  // A user without an entry counts as having the single device 1.
  return it == _devices.constEnd() ? std::vector<int>{1} : *it;
}

// Hashes both users' ids with their device numbers; a peer "u155" with devices 1 and 2 contributes
// "u155:1,2". Ids and numbers are sorted so that neither the side asking nor the order of adding
// devices changes the result. A new device on either side does change it.
QByteArray FakeMessagingRepository::demoDigest(const QString& peer) const {
  QStringList ids{kMyId, peer};
  ids.sort();
  QStringList parts;
  for (const QString& id : ids) {
    std::vector<int> d = devicesOf(id);
    std::sort(d.begin(), d.end());
    QStringList nums;
    for (int n : d) nums << QString::number(n);
    parts << id + ":" + nums.join(',');
  }
  return QCryptographicHash::hash(parts.join('|').toUtf8(), QCryptographicHash::Sha256);
}

void FakeMessagingRepository::safetyNumber(const QString& peer, bool refresh,
                                           Reply<SafetyNumber> done) {
  SafetyNumber n;
  n.fingerprint = demoDigest(peer);
  // Without a safety number the groups stay empty, while the fingerprint, device counts and trust
  // state are still filled in.
  n.available = !_noSafetyNumber.contains(peer);
  if (n.available) {
    std::seed_seq seed(n.fingerprint.begin(), n.fingerprint.end());
    // Seeding from the fingerprint gives the same twelve groups until a device list changes. Each
    // group is padded to five digits, so 42 reads "00042".
    std::mt19937 gen(seed);
    for (int i = 0; i < 12; ++i) {
      n.groups << QString::number(gen() % 100000).rightJustified(5, '0');
    }
  }
  n.ownDeviceCount = static_cast<int>(devicesOf(kMyId).size());
  n.peerDeviceCount = static_cast<int>(devicesOf(peer).size());
  n.state = _trust.value(peer).state;
  n.refreshed = refresh && _connected;
  complete(done, MessagingResult<SafetyNumber>(n));
}

void FakeMessagingRepository::markVerified(const QString& peer, const QByteArray& fingerprint,
                                           Reply<bool> done) {
  // The digest is computed afresh, so a fingerprint obtained before a device was added is refused
  // and the trust record stays untouched.
  if (fingerprint != demoDigest(peer)) return complete(done, MessagingResult<bool>(false));
  // The device list is stored as verified now; addPeerDevice later compares new devices with it.
  _trust[peer] = Trust{VerifiedState::Verified, devicesOf(peer)};
  _acceptedBroken.remove(peer);
  emitChatChanged(peer);
  complete(done, MessagingResult<bool>(true));
}

void FakeMessagingRepository::clearVerified(const QString& peer, DoneReply done) {
  _acceptedBroken.remove(peer);
  // The chat is reported as changed only if a trust record existed.
  if (_trust.remove(peer) > 0) {
    emitChatChanged(peer);
  }
  completeDone(done);
}

void FakeMessagingRepository::acceptBroken(const QString& peer, bool accept, DoneReply done) {
  // Withdrawing the acceptance only clears the mark; messages already released are not held back
  // again.
  if (!accept) {
    _acceptedBroken.remove(peer);
    return completeDone(done);
  }
  _acceptedBroken.insert(peer);
  std::vector<QString> release;
  std::vector<QString> keep;
  for (const QString& id : _heldBack) {
    (_chatOfMessage.value(id) == peer ? release : keep).push_back(id);
  }
  // _heldBack is reduced to the other chats' messages before any delivery starts, so startDelivery
  // runs with the released ones already off the list.
  _heldBack = std::move(keep);
  for (const QString& id : release) startDelivery(id);
  completeDone(done);
}

void FakeMessagingRepository::peerTrust(const QString& peer, Reply<VerifiedState> done) {
  complete(done, MessagingResult<VerifiedState>(_trust.value(peer).state));
}

void FakeMessagingRepository::breakTrust(const QString& peer) {
  // Set before the notice and the event go out, so whoever reacts to them reads Broken. The
  // verified device list in the record is kept.
  _trust[peer].state = VerifiedState::Broken;
  // A chat without messages gets no notice line, but the event below is still sent.
  if (!_chats.value(peer).empty()) {
    ChatNotice n;
    n.kind = ChatNoticeKind::VerificationBroken;
    n.actor = peer;
    n.actorName = memberName(peer);
    addNoticeLine(peer, n);
  }
  emitVerificationBroken(peer);
}

int FakeMessagingRepository::addPeerDevice(const QString& peer) {
  std::vector<int> devices = devicesOf(peer);
  // Numbers continue after the highest one and gaps are not filled: {1, 3} gets 4. The list must
  // not be empty here, which the default in devicesOf ensures for a user without an entry.
  const int added = *std::max_element(devices.begin(), devices.end()) + 1;
  devices.push_back(added);
  _devices[peer] = devices;

  ChatNotice n;
  n.kind = ChatNoticeKind::DeviceAdded;
  n.deviceId = added;
  const bool mine = peer == QLatin1String(kMyId);
  if (!mine) {
    n.actor = peer;
    n.actorName = memberName(peer);
  }
  // The user's own new device is noted even if that chat is empty, and without an actor; a peer's
  // only where messages exist.
  if (mine || !_chats.value(peer).empty()) addNoticeLine(peer, n);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::PeerDeviceAdded;
  e.peer = peer;
  e.chatId = peer;
  emitEvent(std::move(e));

  if (!mine) {
    const Trust t = _trust.value(peer);
    // A verified peer with a device outside the verified list loses that trust: verified with {1},
    // adding 2 breaks it.
    if (t.state == VerifiedState::Verified) {
      const bool lacks = std::any_of(devices.begin(), devices.end(), [&](int d) {
        return std::find(t.devices.begin(), t.devices.end(), d) == t.devices.end();
      });
      if (lacks) breakTrust(peer);
    } else if (t.state == VerifiedState::Broken && _acceptedBroken.remove(peer)) {
      emitVerificationBroken(peer);
    }
  }
  return added;
}

// Only raises the event; _devices and _trust stay as they are, so demoDigest gives the same result
// afterwards.
void FakeMessagingRepository::changePeerIdentity() {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::PeerIdentityChanged;
  emitEvent(std::move(e));
}

}  // namespace orlind::app
