// The demo's handles and contacts, and the own profile with the names and pictures kept
// for others.

#include <QRegularExpression>
#include <algorithm>

#include "demo/fake_concerns.h"

namespace orlind::app {
namespace {

// Compared with normalised handles, so entries must be in lower case.
const QStringList kReservedHandles{"admin", "office", "support", "orlind", "info_team"};

}  // namespace

// Registers the demo user from the start, so that a lookup has someone to find and that handle
// counts as taken.
FakePeople::FakePeople(FakeWorld& world) : FakeConcern(world) {
  _handles.insert(kDemoHandle, kDemoUserId);
}

// Turns " @Anna_B " into "anna_b". Only one leading "@" is dropped; a second one stays and fails
// the shape check.
QString FakePeople::normaliseHandle(const QString& handle) {
  QString h = handle.trimmed();
  if (h.startsWith('@')) h.remove(0, 1);
  return h.toLower();
}

// Expects a normalised handle and returns the first reason that applies, or an empty string if it
// is free to use. The order matters: "ab_" is "invalid" rather than "company_only", while "abc" is
// "company_only" and "abcd" is "reward_only".
QString FakePeople::handleRefusal(const QString& h) const {
  static const QRegularExpression shape("^[a-z][a-z0-9_]*$");
  if (h.size() > 32) return "too_long";
  if (!shape.match(h).hasMatch() || h.endsWith('_') || h.contains("__")) return "invalid";
  if (h.size() < 4) return "company_only";
  if (h.size() == 4) return "reward_only";
  if (h.endsWith("bot")) return "bot_only";
  if (kReservedHandles.contains(h)) return "reserved_role";
  // The user's current handle is not taken from their own point of view.
  if (_handles.contains(h) && h != _myHandle) return "taken";
  return {};
}

void FakePeople::checkHandle(const QString& handle, Reply<HandleResult> done) {
  _w.later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    const QString reason = handleRefusal(h);
    _w.complete(done, MessagingResult<HandleResult>(HandleResult{h, reason.isEmpty(), reason, {}}));
  });
}

// An empty handle gives up the current one. On refusal nothing changes, and the reply carries the
// handle still in force.
void FakePeople::setHandle(const QString& handle, Reply<HandleResult> done) {
  _w.later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    // handleRefusal would call an empty string "invalid", so clearing skips it.
    const QString reason = h.isEmpty() ? QString() : handleRefusal(h);
    if (!reason.isEmpty()) {
      _w.complete(done, MessagingResult<HandleResult>(HandleResult{_myHandle, false, reason, {}}));
      return;
    }
    // The old entry must go before _myHandle is overwritten, or it would stay registered. Setting
    // the same handle again simply puts it back.
    if (!_myHandle.isEmpty()) _handles.remove(_myHandle);
    _myHandle = h;
    if (!h.isEmpty()) _handles.insert(h, kMyId);
    _w.complete(done, MessagingResult<HandleResult>(HandleResult{h, true, {}, {}}));
  });
}

// No match is a successful reply with an empty value. The own handle is treated as no match.
void FakePeople::lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) {
  _w.later(kStepMs, [this, handle, done] {
    const QString h = normaliseHandle(handle);
    std::optional<HandleMatch> match;
    if (_handles.contains(h) && h != _myHandle) match = HandleMatch{h, _handles.value(h)};
    _w.complete(done, MessagingResult<std::optional<HandleMatch>>(match));
  });
}

void FakePeople::phoneHidden(Reply<bool> done) {
  _w.later(kStepMs, [this, done] { _w.complete(done, MessagingResult<bool>(_phoneHidden)); });
}

void FakePeople::setPhoneHidden(bool hidden, Reply<bool> done) {
  _w.later(kStepMs, [this, hidden, done] {
    _phoneHidden = hidden;
    _w.complete(done, MessagingResult<bool>(_phoneHidden));
  });
}

// A number ending in 0 plays one without an account and is left out. Others get an id from their
// digits: "+49 171 5" becomes "u491715". Storing the phone also makes the person appear in
// listContacts.
void FakePeople::lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) {
  _w.later(kStepMs, [this, phones, done] {
    std::vector<ContactMatch> out;
    for (const QString& phone : phones) {
      if (phone.isEmpty() || phone.endsWith('0')) continue;
      QString digits;
      for (QChar c : phone) {
        if (c.isDigit()) digits += c;
      }
      const QString id = "u" + digits;
      _w.phones[id] = phone;
      out.push_back(ContactMatch{phone, id});
    }
    _w.complete(done, MessagingResult<std::vector<ContactMatch>>(std::move(out)));
  });
}

// Joins the people known by name with those known by phone, each id once, then sorts by name
// without regard to case.
void FakePeople::listContacts(Reply<std::vector<Contact>> done) {
  std::vector<QString> ids;
  auto add = [&](const QString& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (auto it = _w.contactNames.constBegin(); it != _w.contactNames.constEnd(); ++it)
    add(it.key());
  for (auto it = _w.phones.constBegin(); it != _w.phones.constEnd(); ++it) add(it.key());
  std::vector<Contact> out;
  for (const QString& id : ids) {
    Contact c;
    c.userId = id;
    c.phone = _w.phones.value(id);
    c.name = _w.displayName(id);
    if (auto p = _w.peerProfiles.constFind(id); p != _w.peerProfiles.constEnd())
      c.avatar = p->avatar;
    // A picture the user chose for this person wins over the one in the person's profile.
    if (auto own = _w.peerAvatars.constFind(id); own != _w.peerAvatars.constEnd()) c.avatar = *own;
    out.push_back(std::move(c));
  }
  // Nameless contacts go after every named one, ordered by phone.
  const QString last = QString::fromUcs4(U"\U0010FFFF", 1);
  auto key = [&](const Contact& c) { return c.name ? c.name->toLower() : last + c.phone; };
  std::stable_sort(out.begin(), out.end(),
                   [&](const Contact& a, const Contact& b) { return key(a) < key(b); });
  _w.complete(done, MessagingResult<std::vector<Contact>>(std::move(out)));
}

void FakeProfile::myProfile(Reply<std::optional<Profile>> done) {
  _w.complete(done, MessagingResult<std::optional<Profile>>(_w.myProfile));
}

// Replaces the whole profile, so a field left unset in the new one is not carried over from the
// old.
void FakeProfile::setMyProfile(const Profile& profile, DoneReply done) {
  _w.later(kStepMs, [this, profile, done] {
    _w.myProfile = profile;
    _w.completeDone(done);
  });
}

// A null or blank name drops the kept one, and displayName then falls back to the contact name or
// the profile name.
void FakeProfile::setPeerName(const QString& peer, std::optional<QString> name, DoneReply done) {
  if (name && !name->trimmed().isEmpty()) {
    _w.peerNames[peer] = name->trimmed();
  } else {
    _w.peerNames.remove(peer);
  }
  _w.emitChatChanged(peer);
  _w.completeDone(done);
}

// A null or empty picture removes the kept one, so listContacts shows the profile picture again.
void FakeProfile::setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                                DoneReply done) {
  if (jpeg && !jpeg->isEmpty()) {
    _w.peerAvatars[peer] = *jpeg;
  } else {
    _w.peerAvatars.remove(peer);
  }
  _w.emitChatChanged(peer);
  _w.completeDone(done);
}

}  // namespace orlind::app
