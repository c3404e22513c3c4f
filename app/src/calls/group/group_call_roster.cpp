#include "calls/group/group_call_roster.h"

namespace orlind::app::calls {

QList<GroupCallParticipant> GroupCallRoster::join(const GroupCallParticipant& p,
                                                  const QList<GroupCallParticipant>& known, const QDateTime& t) {
  QList<GroupCallParticipant> added;
  heard(t);
  _left.remove(p);
  if (_members.insert(p).second) added << p;
  for (const auto& k : known) {
    if (k == _me || _left.contains(k) || int(_members.size()) >= kFull) continue;
    if (_members.insert(k).second) added << k;
  }
  return added;
}

void GroupCallRoster::leave(const GroupCallParticipant& p, const QDateTime& t) {
  heard(t);
  _left.insert(p);
  _members.erase(p);
}

void GroupCallRoster::joinMe(const QDateTime& t) {
  _left.remove(_me);
  _members.insert(_me);
  heard(t);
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

bool GroupCallRoster::alive(const QDateTime& now) const {
  return !_members.empty() && _lastHeard && _lastHeard->msecsTo(now) < kAliveMs;
}

void GroupCallRoster::heard(const QDateTime& t) {
  if (!_lastHeard || t > *_lastHeard) _lastHeard = t;
}

}  // namespace orlind::app::calls
