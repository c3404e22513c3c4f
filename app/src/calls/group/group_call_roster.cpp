/*
 * Keeps the member set, the set of those who left and the vouching times of one call in step.
 * Signals enter through join and leave, lists through join and leaveUnnamed, and connections
 * through vouch. Times come from the caller and only move forward.
 */
#include "calls/group/group_call_roster.h"

namespace orlind::app::calls {

QList<GroupCallParticipant> GroupCallRoster::join(const GroupCallParticipant& p,
                                                  const QList<GroupCallParticipant>& known, const QDateTime& t) {
  QList<GroupCallParticipant> added;
  heard(t);
  _left.remove(p);
  if (_members.insert(p).second) added << p;
  // Must follow the insert, since vouch ignores anyone who is not a member.
  vouch(p, t);
  for (const auto& k : known) {
    // Full counts all members, vouched or not: with four present, two new names add only the
    // first.
    if (k == _me || _left.contains(k) || int(_members.size()) >= kFull) continue;
    if (_members.insert(k).second) added << k;
  }
  return added;
}

void GroupCallRoster::leave(const GroupCallParticipant& p, const QDateTime& t) {
  heard(t);
  _left.insert(p);
  _members.erase(p);
  _vouchedAt.remove(p);
}

void GroupCallRoster::leaveUnnamed(const GroupCallParticipant& from,
                                   const QList<GroupCallParticipant>& known, const QDateTime& t) {
  // Collected first, because leave erases from the set being walked.
  std::vector<GroupCallParticipant> gone;
  for (const auto& m : _members)
    if (m != from && m != _me && !known.contains(m))
      if (auto it = _vouchedAt.constFind(m);
          it == _vouchedAt.constEnd() || it->msecsTo(t) >= kFreshMs)
        gone.push_back(m);
  for (const auto& m : gone) leave(m, t);
}

void GroupCallRoster::joinMe(const QDateTime& t) {
  _left.remove(_me);
  _members.insert(_me);
  heard(t);
  vouch(_me, t);
}

void GroupCallRoster::vouch(const GroupCallParticipant& p, const QDateTime& t) {
  if (!has(p)) return;
  auto it = _vouchedAt.find(p);
  if (it == _vouchedAt.end())
    _vouchedAt.insert(p, t);
  else if (t > *it)
    *it = t;
}

// Vouched members get the time `t`, not the time the other roster held.
void GroupCallRoster::adopt(const GroupCallRoster& other, const QDateTime& t) {
  heard(t);
  for (const auto& m : other._members) {
    if (m == _me) continue;
    _left.remove(m);
    _members.insert(m);
    if (other._vouchedAt.contains(m)) vouch(m, t);
  }
}

int GroupCallRoster::vouched() const {
  int n = 0;
  for (const auto& m : _members) n += _vouchedAt.contains(m) ? 1 : 0;
  return n;
}

bool GroupCallRoster::hasUser(const QString& userId) const {
  for (const auto& m : _members)
    if (m.userId == userId) return true;
  return false;
}

QList<GroupCallParticipant> GroupCallRoster::others() const {
  QList<GroupCallParticipant> out;
  for (const auto& m : _members)
    if (m != _me) out << m;
  return out;
}

// Needs both a recent signal and a recently vouched member; at exactly 360'000 ms either has
// expired. Walking _members skips the time leaveMe leaves behind for this device.
bool GroupCallRoster::alive(const QDateTime& now) const {
  if (!_lastHeard || _lastHeard->msecsTo(now) >= kAliveMs) return false;
  for (const auto& m : _members)
    if (auto it = _vouchedAt.constFind(m);
        it != _vouchedAt.constEnd() && it->msecsTo(now) < kAliveMs)
      return true;
  return false;
}

// A late signal with an older time must not turn the clock back.
void GroupCallRoster::heard(const QDateTime& t) {
  if (!_lastHeard || t > *_lastHeard) _lastHeard = t;
}

}  // namespace orlind::app::calls
