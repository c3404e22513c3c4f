#pragma once

// The participants of one group call as this device knows them: who is in it, who left,
// and when the call was last heard of. A participant named in someone else's list joins
// only while the roster is small, and never while it is known to have left; one that
// signals itself always joins.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <set>

#include "calls/group/group_call_transport.h"

namespace orlind::app::calls {

class GroupCallRoster {
 public:
  static constexpr int kFull = 5;
  static constexpr qint64 kAliveMs = 360'000;

  explicit GroupCallRoster(GroupCallParticipant me) : _me(std::move(me)) {}

  // Returns the participants newly added.
  QList<GroupCallParticipant> join(const GroupCallParticipant& p, const QList<GroupCallParticipant>& known,
                                   const QDateTime& t);
  QList<GroupCallParticipant> ring(const GroupCallParticipant& p, const QDateTime& t) { return join(p, {}, t); }
  void leave(const GroupCallParticipant& p, const QDateTime& t);
  void joinMe(const QDateTime& t);
  void leaveMe() { _members.erase(_me); }

  bool hasUser(const QString& userId) const;
  bool has(const GroupCallParticipant& p) const { return _members.count(p) > 0; }
  bool hasLeft(const GroupCallParticipant& p) const { return _left.contains(p); }
  // This device makes the offer to p.
  bool offersTo(const GroupCallParticipant& p) const { return _me < p; }
  // The members other than this device, in participant order.
  QList<GroupCallParticipant> others() const;
  QList<GroupCallParticipant> announce() const { return others(); }
  bool full() const { return int(_members.size()) >= kFull; }
  int size() const { return int(_members.size()); }
  QList<GroupCallParticipant> participants() const { return {_members.begin(), _members.end()}; }
  bool alive(const QDateTime& now) const;

  const GroupCallParticipant& me() const { return _me; }
  const std::optional<QDateTime>& lastHeard() const { return _lastHeard; }

 private:
  void heard(const QDateTime& t);
  GroupCallParticipant _me;
  std::set<GroupCallParticipant> _members;
  QSet<GroupCallParticipant> _left;
  std::optional<QDateTime> _lastHeard;
};

}  // namespace orlind::app::calls
