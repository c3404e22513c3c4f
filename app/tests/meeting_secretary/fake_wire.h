#pragma once
// An in-memory meeting wire: every send is recorded as the file it would be, read back, and
// answered on a later turn of the event loop (or held until released, or failed).

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/meetings/meeting_post.h"
#include "data/meetings/secretary_session.h"
#include "harness/qt_harness.h"

namespace orlind::app::testing {

struct SentFile {
  QString chat;
  QString fileName;
  std::shared_ptr<const MeetingMessage> message;
  template <class T>
  const T* as() const {
    return message ? message->as<T>() : nullptr;
  }
};

class FakeWire final : public MeetingWire {
 public:
  std::vector<SentFile> sent;
  struct Posted {
    QString chat, text, fileName;
  };
  std::vector<Posted> files, texts;
  bool hold = false;
  std::vector<std::function<void()>> held;
  // The sends numbered here (from 0, in order) fail.
  std::vector<int> failing;

  void send(const QString& chatId, const MeetingMessage& message, const QString& fileName,
            DoneReply done) override {
    const int n = static_cast<int>(sent.size());
    // As the file would carry it: what the organizer reads back.
    auto decoded = MeetingMessage::decode(message.encode());
    EXPECT_TRUE(decoded) << message.encode().toStdString();
    sent.push_back({chatId, fileName, decoded ? *decoded : nullptr});
    answer(std::move(done), std::find(failing.begin(), failing.end(), n) != failing.end());
  }
  void postFile(const QString& chatId, const QString& text, const QString& fileName,
                DoneReply done) override {
    files.push_back({chatId, text, fileName});
    answer(std::move(done), false);
  }
  void postText(const QString& chatId, const QString& text, DoneReply done) override {
    texts.push_back({chatId, text, {}});
    answer(std::move(done), false);
  }
  void dispose() override {}

  MeetingSend sender() {
    return [this](const QString& c, const MeetingMessage& m, const QString& f, DoneReply d) {
      send(c, m, f, std::move(d));
    };
  }
  void release() {
    hold = false;
    for (auto& h : std::exchange(held, {})) h();
  }
  template <class T>
  std::vector<const T*> all() const {
    std::vector<const T*> out;
    for (const auto& s : sent)
      if (auto* m = s.as<T>()) out.push_back(m);
    return out;
  }

 private:
  void answer(DoneReply done, bool fail) {
    auto reply = [done = std::move(done), fail] {
      if (!done) return;
      if (fail)
        done(std::unexpected(
            MessagingError{MessagingError::Kind::Failed, QStringLiteral("refused"), {}}));
      else
        done({});
    };
    if (hold)
      held.push_back(std::move(reply));
    else
      QTimer::singleShot(0, std::move(reply));
  }
};

// Timers that tests fire by hand.
struct ManualTimers {
  struct Timer {
    std::chrono::milliseconds after;
    std::function<void()> fire;
    std::shared_ptr<bool> live;
  };
  std::vector<Timer> timers;
  MeetingTimer timer() {
    return [this](std::chrono::milliseconds after, std::function<void()> fire) {
      auto live = std::make_shared<bool>(true);
      timers.push_back({after, std::move(fire), live});
      return SpeechSubscription([live] { *live = false; });
    };
  }
  int running() const {
    return static_cast<int>(
        std::count_if(timers.begin(), timers.end(), [](const Timer& t) { return *t.live; }));
  }
  // Fires every running timer of that length.
  void fire(std::chrono::milliseconds after) {
    auto now = timers;
    for (auto& t : now)
      if (*t.live && t.after == after) {
        *t.live = false;
        t.fire();
      }
  }
};

// A speech source driven by the test.
class ScriptedSource final : public SpeechSegmentSource {
 public:
  SpeechSubscription listen(Listener l) override {
    listener = std::move(l);
    return SpeechSubscription([this] { listener = nullptr; });
  }
  void close(std::function<void()> done) override {
    isClosed = true;
    listener = nullptr;
    if (done) done();
  }
  bool closed() const override { return isClosed; }
  void say(qint64 at, const QString& text) {
    if (listener) listener({.startMs = at, .endMs = at + 900, .text = text, .lang = "en"});
  }
  Listener listener;
  bool isClosed = false;
};

inline void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A completion that records its result.
struct Result {
  std::optional<Done> done;
  DoneReply reply() {
    return [this](Done d) { done = d; };
  }
  bool ok() const { return done && done->has_value(); }
  bool failed() const { return done && !done->has_value(); }
};

}  // namespace orlind::app::testing
