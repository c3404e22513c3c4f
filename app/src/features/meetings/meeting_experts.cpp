// The AI experts of MeetingAssistants: seats, the commands into the bot chat, the events
// from it (relayed by the organizer into the group chat) and the tiles of the call grid.

#include "data/meetings/meeting_post.h"
#include "data/meetings/secretary_session.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/meeting_assistants.h"

namespace orlind::app {

namespace {

// Wraps a callback so that it does nothing once the token's last owner is gone. The weak pointer
// does not keep the token alive, so a late reply never reaches a destroyed object through a
// captured this; a caller's done inside it is then not called either.
template <class F>
auto alive(const std::shared_ptr<bool>& token, F f) {
  return [w = std::weak_ptr<bool>(token), f = std::move(f)](auto&&... args) mutable {
    if (w.expired()) return;
    f(std::forward<decltype(args)>(args)...);
  };
}

// Leaving out r reports the default result, used where there was nothing to do.
void finish(const DoneReply& done, Done r = {}) {
  if (done) done(std::move(r));
}

// The iterator points into the vector: any push_back or erase on the seats makes it invalid, and
// the seat must be looked up again.
auto findSeat(std::vector<ExpertSeat>& seats, const QString& key) {
  return std::find_if(seats.begin(), seats.end(),
                      [&](const ExpertSeat& s) { return s.role == key; });
}

}  // namespace

void MeetingAssistants::addExpert(const QString& role, const QString& customName,
                                  const QString& customDescription, StartReply done) {
  // Experts run only through the bot chat of the secretary's meeting: one started without
  // a bot takes none, even where a bot chat shows up later.
  if (_organizer ? !_botChatId : !hasBotChat()) {
    if (done) done(answered(AssistantRefusal::noBot));
    return;
  }
  if (!_organizer) {
    // Without a running meeting the secretary is started first, and its reply calls this method
    // again, now with the organizer set.
    startSecretary(alive(
        _alive, [this, role, customName, customDescription, done](MessagingResult<Refusal> r) {
          // Stops on an error, on a refusal, or when no organizer exists despite success; without
          // that last check the call could repeat itself endlessly.
          if (!r || *r || !_organizer) {
            if (done) done(std::move(r));
            return;
          }
          addExpert(role, customName, customDescription, done);
        }));
    return;
  }
  // Holds done by reference, so it may be used only before this method returns, not in a later
  // reply.
  auto answer = [&done](Refusal r) {
    if (done) done(answered(r));
  };
  if (_seats.size() >= kMaxExperts) return answer(AssistantRefusal::tooMany);
  const std::optional<ExpertRole> row = expertRoleById(role);
  QString key = role;
  // A custom expert comes without a role and gets a fresh key, such as "custom-7", so several can
  // sit side by side. A named role is its own key, and asking for it twice succeeds without a
  // second invite.
  if (role.isEmpty()) key = QStringLiteral("custom-") + QString::number(next());
  if (!role.isEmpty() && findSeat(_seats, key) != _seats.end()) return answer(std::nullopt);

  ExpertSeat seat;
  seat.role = key;
  if (row) {
    seat.names = row->names();
    seat.emoji = row->emoji;
    seat.gender = row->gender;
  } else {
    // The one given name is stored under each language code, so the lookup by language finds it.
    seat.names = {{"en", customName}, {"ru", customName}, {"uk", customName}};
    seat.emoji = QStringLiteral("🎓");
  }
  // The seat shows before the bot has answered; the Joined event marks it as joined later.
  _seats.push_back(std::move(seat));
  showTiles();

  ExpertCommand invite;
  invite.op = ExpertOp::Invite;
  invite.meeting = _meetingId.value_or(QString());
  // The role as given, not the seat's key: for a custom expert it is empty, and the bot's own key
  // arrives with Joined.
  invite.role = role;
  invite.host = _p.call ? _p.call->me().value_or(QString()) : QString();
  invite.custom.name = customName;
  invite.custom.description = customDescription;
  // A failed invite reaches the caller; the seat stays until an error event or the end.
  sendCounted(_botChatId.value_or(QString()), invite, [done](Done r) {
    if (!done) return;
    if (!r) return done(std::unexpected(r.error()));
    done(answered(std::nullopt));
  });
}

void MeetingAssistants::giveFloor(const QString& role, DoneReply done) {
  if (!_organizer) return finish(done);
  const auto seat = findSeat(_seats, role);
  if (seat == _seats.end() || !seat->joined) return finish(done);
  // Shown at once, before the bot reacts; a Speaking or Error event in onExpert ends it.
  seat->thinking = true;
  showTiles();
  ExpertCommand floor;
  floor.op = ExpertOp::Floor;
  floor.meeting = _meetingId.value_or(QString());
  floor.role = role;
  sendCounted(_botChatId.value_or(QString()), floor, std::move(done));
}

void MeetingAssistants::dismissExpert(const QString& role, DoneReply done) {
  if (!_organizer) return finish(done);
  const auto seat = findSeat(_seats, role);
  if (seat == _seats.end()) return finish(done);
  // The seat goes and its voice stops before the bot is told, so the organizer's screen does not
  // wait for the network.
  _seats.erase(seat);
  hush(role);
  showTiles();
  // Copied now, because the members may have changed by the time the bot chat's reply arrives, and
  // the Left event must name the meeting the expert sat in.
  const QString meeting = _meetingId.value_or(QString());
  const QString chat = _chatId.value_or(QString());
  ExpertCommand dismiss;
  dismiss.op = ExpertOp::Dismiss;
  dismiss.meeting = meeting;
  dismiss.role = role;
  sendCounted(_botChatId.value_or(QString()), dismiss,
              alive(_alive, [this, meeting, chat, role, done](Done r) {
                // If the command to the bot fails, the participants are told nothing and the
                // caller gets the error; otherwise done hears the result of the second send.
                if (!r) return finish(done, std::move(r));
                // The participants' devices drop the seat on this.
                ExpertEvent left;
                left.type = ExpertEventType::Left;
                left.meeting = meeting;
                left.role = role;
                left.reason = QStringLiteral("dismissed");
                sendCounted(chat, left, done);
              }));
}

// Applies one event to the seats, redraws the tiles, and with relay set passes it on to the group
// chat. The local change comes first and does not depend on the relay.
void MeetingAssistants::onExpert(const ExpertEvent& event, bool relay) {
  auto seat = findSeat(_seats, event.role);
  switch (event.type) {
    case ExpertEventType::Joined: {
      if (seat == _seats.end() && event.role.startsWith(u"custom-")) {
        // The custom expert invited from here, now known to the bot under its own key.
        const auto local = std::find_if(_seats.begin(), _seats.end(), [](const ExpertSeat& s) {
          return s.role.startsWith(u"custom-") && !s.joined;
        });
        if (local != _seats.end()) _seats.erase(local);
      }
      // Looked up again, since the erase above may have made the iterator invalid.
      seat = findSeat(_seats, event.role);
      // Also the way a seat appears on a device that did not send the invite; its name and emoji
      // then come from the event.
      if (seat == _seats.end()) {
        ExpertSeat fresh;
        fresh.role = event.role;
        _seats.push_back(std::move(fresh));
        seat = std::prev(_seats.end());
      }
      if (!event.names.empty()) {
        seat->names.clear();
        for (const auto& [code, name] : event.names) seat->names.insert(code, name);
      }
      if (!event.emoji.isEmpty()) seat->emoji = event.emoji;
      if (!event.gender.isEmpty()) seat->gender = event.gender;
      seat->joined = true;
      break;
    }
    case ExpertEventType::Badge:
      // Drops repeated and late badges: after number 6, a badge numbered 5 or 6 no longer changes
      // the count.
      if (seat != _seats.end() && event.seq > seat->lastSeq) {
        seat->lastSeq = event.seq;
        seat->count = event.count;
      }
      break;
    case ExpertEventType::Thinking:
      if (seat != _seats.end()) seat->thinking = true;
      break;
    case ExpertEventType::Speaking:
      if (seat != _seats.end()) {
        seat->thinking = false;
        // The points waiting to be said are now being said, so the badge starts again from zero.
        seat->count = 0;
        say(*seat, event);
      }
      break;
    case ExpertEventType::Minutes:
      break;
    case ExpertEventType::Left:
      if (seat != _seats.end()) _seats.erase(seat);
      // Runs even when no seat was found, as the voice may still be speaking for that role.
      hush(event.role);
      break;
    case ExpertEventType::Error:
      _shownError = meetingErrorOfReason(event.reason);
      if (seat != _seats.end()) {
        // An error before joining means the invite came to nothing, so the seat goes; a joined
        // expert stays and just stops thinking.
        if (!seat->joined)
          _seats.erase(seat);
        else
          seat->thinking = false;
      }
      break;
  }
  showTiles();
  // The other kinds of event change this device alone.
  const bool relayed = event.type == ExpertEventType::Joined ||
                       event.type == ExpertEventType::Speaking ||
                       event.type == ExpertEventType::Left;
  if (relay && _chatId && relayed) {
    sendCounted(*_chatId, event, alive(_alive, [this](Done r) {
      if (!r) log("experts: relay failed (" + r.error().message + ")");
    }));
  }
}

void MeetingAssistants::say(const ExpertSeat& seat, const ExpertEvent& event) {
  const QString language = lang();
  _shownAnswer = ExpertAnswer{seat.nameIn(language), seat.emoji, event.text, event.sources};
  if (_organizer) {
    // The answer is part of the meeting: one expert line of the transcript.
    QString text = event.text;
    // Sources follow the text in brackets, as title and address, separated by "; ". The spoken
    // answer uses the event's text without them.
    if (!event.sources.empty()) {
      QStringList refs;
      for (const ExpertSource& s : event.sources) refs << s.title + QLatin1Char(' ') + s.url;
      text += QStringLiteral(" [") + refs.join(QStringLiteral("; ")) + QLatin1Char(']');
    }
    const qint64 n = next();
    // Times count from the meeting's start, with a nominal length of one second: an answer 95 s in
    // spans 95,000 to 96,000 ms.
    const qint64 start = now() - _startedMs;
    TranscriptPart part;
    part.meeting = _meetingId.value_or(QString());
    // The same "expert:" id as on the tiles in showTiles.
    part.speaker.user = QStringLiteral("expert:") + seat.role;
    part.speaker.name =
        (seat.emoji + QLatin1Char(' ') + seat.nameIn(event.lang.isEmpty() ? language : event.lang))
            .trimmed();
    part.speaker.device = 0;
    part.source = SegmentSource::Expert;
    part.part = n;
    part.isFinal = false;
    part.segments.push_back(TranscriptSegment{
        .seq = n, .startMs = start, .endMs = start + 1000, .text = text, .lang = event.lang});
    _organizer->addLocalPart(part);
  }
  // Heard on every device that shows it; the next answer takes over the voice.
  _spokenRole = seat.role;
  _p.voice->speak(*_shownAnswer, event.lang.isEmpty() ? language : event.lang, seat.gender);
}

void MeetingAssistants::hush(const std::optional<QString>& role) {
  // Without a role any voice stops; with one, only if that expert spoke last, so dismissing one
  // expert does not cut off another.
  if (role && *role != _spokenRole) return;
  _spokenRole.clear();
  _p.voice->stop();
}

void MeetingAssistants::showTiles() {
  const QString language = lang();
  if (_p.call && _p.call->inCall()) {
    std::vector<calls::MeetingTile> tiles;
    for (const ExpertSeat& s : _seats) {
      calls::MeetingTile t;
      t.kind = calls::MeetingTileKind::assistant;
      t.id = QStringLiteral("expert:") + s.role;
      t.name = (s.emoji + QLatin1Char(' ') + s.nameIn(language)).trimmed();
      t.role = s.role;
      // Clamped before the cast, so a count beyond int cannot wrap: -5 shows as 0, 3,000,000 as
      // 1,000,000.
      t.points = static_cast<int>(std::clamp<qint64>(s.count, 0, 1'000'000));
      tiles.push_back(std::move(t));
    }
    _p.call->setAssistants(tiles);
  }
  // Outside the call too, since seats, answers and errors can change without a tile grid.
  notify();
}

}  // namespace orlind::app
