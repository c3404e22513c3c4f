/*
 * Test doubles through which a test plays the other members, the call and the microphone. Input
 * enters through `deliver`, `enter`, `leave`, `setPeople` and `say`; what the controller did is
 * read back from public fields such as `sent`, `tiles` and `starts`. A send is recorded at once
 * but its reply is queued, so a test calls `pump` before checking what depends on that reply.
 */
#pragma once

// An in-memory meeting wire and group call for the assistants controller. The wire keeps a
// decoded copy of everything sent (so a test reads what a peer would read) and completes
// sends on the next turn of the event loop; `failNext` makes the next send fail.

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>
#include <vector>

#include "data/meetings/meeting_post.h"
#include "data/meetings/speech_segments.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/meeting_assistants.h"

namespace orlind::app::testing {

inline void pump() {
  // Several passes, so a reply that triggers another send gets its turn too. It does not wait for
  // events yet to come: slower work needs a wait on its own condition.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct WireSent {
  QString chat;
  QString fileName;
  std::shared_ptr<const MeetingMessage> message;  // none for texts and text files
  QString text;                                   // postText and postFile
  // A message that failed to decode has a null `message` as well, so it also counts as "text",
  // with `text` empty.
  QString kind() const { return message ? message->kind() : QStringLiteral("text"); }
  template <class T>
  const T* as() const {
    // The pointer owns nothing: read it before the record is dropped.
    return message ? message->as<T>() : nullptr;
  }
};

class FakeWire final : public MeetingWire {
 public:
  std::vector<WireSent> sent;
  // A count, used up by texts and files too: 2 fails the next two sends.
  int failNext = 0;

  void send(const QString& chat, const MeetingMessage& m, const QString& fileName,
            DoneReply done) override {
    auto decoded = MeetingMessage::decode(m.encode());
    record({chat, fileName, decoded ? *decoded : nullptr, {}}, std::move(done));
  }
  void postFile(const QString& chat, const QString& text, const QString& fileName,
                DoneReply done) override {
    record({chat, fileName, nullptr, text}, std::move(done));
  }
  void postText(const QString& chat, const QString& text, DoneReply done) override {
    record({chat, {}, nullptr, text}, std::move(done));
  }
  void dispose() override {}

  void deliver(const QString& chat, const QString& sender,
               std::shared_ptr<const MeetingMessage> m) {
    // Nothing is encoded here, and `sender` is independent of what the message claims, which lets
    // a test forge one.
    emit received(ReceivedMeeting{chat, sender, std::move(m)});
  }
  std::vector<QString> kinds() const {
    std::vector<QString> out;
    for (const WireSent& s : sent) out.push_back(s.kind());
    return out;
  }
  std::vector<WireSent> take() { return std::exchange(sent, {}); }

 private:
  void record(WireSent s, DoneReply done) {
    // Decided when sending, not when replying. The first test stops the count at 0, so it never
    // goes negative.
    const bool fail = failNext > 0 && failNext-- > 0;
    // A failed send leaves no trace in `sent`.
    if (!fail) sent.push_back(std::move(s));
    // Queued so that `done` never runs inside the caller's send; with `this` as context, a reply
    // still waiting is dropped if the wire is destroyed.
    QMetaObject::invokeMethod(
        this,
        [done, fail] {
          if (!done) return;
          if (fail)
            return done(
                std::unexpected(MessagingError{MessagingError::Kind::Failed, "offline", {}}));
          done({});
        },
        Qt::QueuedConnection);
  }
};

class FakeCall final : public AssistantCall {
 public:
  bool active = false;
  std::optional<QString> id, chat, user;
  QStringList roster;
  // Who started the call, as its roster says; "org" unless a test says otherwise.
  std::optional<QString> startedBy = QStringLiteral("org");
  std::vector<calls::MeetingTile> tiles;
  int tileUpdates = 0;

  bool inCall() const override { return active; }
  std::optional<QString> meetingId() const override { return id; }
  std::optional<QString> chatId() const override { return chat; }
  std::optional<QString> me() const override { return user; }
  std::optional<QString> localTileId() const override {
    // User "me" gets tile "me:1".
    return user ? std::optional<QString>(*user + ":1") : std::nullopt;
  }
  QStringList people() const override { return roster; }
  std::optional<QString> organizer() const override { return startedBy; }
  void setAssistants(const std::vector<calls::MeetingTile>& t) override {
    tiles = t;
    ++tileUpdates;
  }

  void enter(const QString& meeting, const QString& chatId, const QString& me, QStringList people) {
    // Every field is set before `changed`, because listeners read them back during the signal. Set
    // `startedBy` before calling this.
    active = true;
    id = meeting;
    chat = chatId;
    user = me;
    roster = std::move(people);
    emit changed();
  }
  void leave() {
    // `chat`, `user` and `startedBy` outlast the call.
    active = false;
    id.reset();
    roster.clear();
    tiles.clear();
    emit changed();
  }
  void setPeople(QStringList people) {
    roster = std::move(people);
    emit changed();
  }
};

// A speech source the test speaks into.
class FakeSource final : public SpeechSegmentSource {
 public:
  std::vector<Listener> listeners;
  bool isClosed = false;
  SpeechSubscription listen(Listener l) override {
    listeners.push_back(std::move(l));
    // Ending the subscription leaves the listener in place; `say` goes quiet only after `close`.
    return SpeechSubscription([] {});
  }
  void close(std::function<void()> done) override {
    isClosed = true;
    if (done) done();
  }
  bool closed() const override { return isClosed; }
  void say(const SpokenSegment& s) {
    if (isClosed) return;
    for (auto& l : listeners) l(s);
  }
};

class FakeSpeech final : public OwnSpeech {
 public:
  bool canStart = true;
  int starts = 0;
  std::vector<std::shared_ptr<FakeSource>> sources;
  std::shared_ptr<SpeechSegmentSource> start(const QString&, std::function<qint64()>) override {
    // Counted before the check, so a refused start shows as well: `starts` is 1 while `sources`
    // stays empty.
    ++starts;
    if (!canStart) return nullptr;
    // Shared with the test, which can still inspect the source after the controller lets go of it.
    sources.push_back(std::make_shared<FakeSource>());
    return sources.back();
  }
  bool available(const QString&) const override { return canStart; }
};

}  // namespace orlind::app::testing
