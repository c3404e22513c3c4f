#pragma once

// The participants of one group call as this device knows them: who is in it, who left,
// and when the call was last heard of. A participant named in someone else's list joins
// only while the roster is small, and never while it is known to have left; one that
// signals itself always joins.
//
// Anyone in the call can name anyone in its list, so a named participant is only taken at
// its word: it shows, and its device is called, but only one vouched for counts toward a
// full call or keeps a heard call alive. A participant is vouched for by signalling itself
// (the core checks who sent a signal) or by a connection to it that came up here; a vouched
// participant that has not signalled for as long as a call lives unheard no longer keeps one
// alive.

#include <QDateTime>
#include <QHash>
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
  // Well under the time a call drops a silent member after.
  static constexpr qint64 kFreshMs = 10'000;

  explicit GroupCallRoster(GroupCallParticipant me) : _me(std::move(me)) {}

  // Returns the participants newly added.
  QList<GroupCallParticipant> join(const GroupCallParticipant& p, const QList<GroupCallParticipant>& known,
                                   const QDateTime& t);
  QList<GroupCallParticipant> ring(const GroupCallParticipant& p, const QDateTime& t) { return join(p, {}, t); }
  void leave(const GroupCallParticipant& p, const QDateTime& t);
  // `from` gave its list of the others in the call: whoever it no longer names (other than
  // this device) is taken as gone until it signals again itself, unless it did so less than
  // `kFreshMs` ago (lists sent as people join cross each other). A member in the call that
  // hears itself left out says so at once, so a list cannot keep a live member out for long.
  void leaveUnnamed(const GroupCallParticipant& from, const QList<GroupCallParticipant>& known,
                    const QDateTime& t);
  void joinMe(const QDateTime& t);
  void leaveMe() { _members.erase(_me); }
  // A connection to a member came up: it is really there.
  void vouch(const GroupCallParticipant& p, const QDateTime& t);
  // Takes the members of `other` (a call heard of) as they stand there, vouched or not.
  void adopt(const GroupCallRoster& other, const QDateTime& t);

  bool hasUser(const QString& userId) const;
  bool has(const GroupCallParticipant& p) const { return _members.count(p) > 0; }
  bool hasLeft(const GroupCallParticipant& p) const { return _left.contains(p); }
  // This device makes the offer to p.
  bool offersTo(const GroupCallParticipant& p) const { return _me < p; }
  // The members other than this device, in participant order.
  QList<GroupCallParticipant> others() const;
  QList<GroupCallParticipant> announce() const { return others(); }
  // As many vouched-for members as a call takes.
  bool full() const { return vouched() >= kFull; }
  int size() const { return int(_members.size()); }
  // The members something vouches for.
  int vouched() const;
  bool isVouched(const GroupCallParticipant& p) const { return has(p) && _vouchedAt.contains(p); }
  QList<GroupCallParticipant> participants() const { return {_members.begin(), _members.end()}; }
  // A vouched-for member was heard from less than `kAliveMs` before now.
  bool alive(const QDateTime& now) const;

  const GroupCallParticipant& me() const { return _me; }
  const std::optional<QDateTime>& lastHeard() const { return _lastHeard; }

 private:
  void heard(const QDateTime& t);
  GroupCallParticipant _me;
  std::set<GroupCallParticipant> _members;
  QSet<GroupCallParticipant> _left;
  std::optional<QDateTime> _lastHeard;
  // When each vouched-for participant was last heard from, in person or by its connection.
  QHash<GroupCallParticipant, QDateTime> _vouchedAt;
};

}  // namespace orlind::app::calls
