/*
 * Runs voice playback against a sink that logs the player's commands instead of making sound, and
 * checks how voice messages and their texts are recognised, paired and read aloud. In the playback
 * tests a note goes from the rig's file through the notifier and the player to the sink, and the
 * test then plays the platform's part by reporting positions, ends and errors on the current sink.
 * Speed and heard marks live in the preferences, which some tests write directly. The pairing and
 * language tests need no rig: they call plain functions on messages built in place.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "harness/notify_checks.h"
#include "data/voice/voice_fallback.h"
#include "data/voice/voice_speaker.h"
#include "features/chats/voice_text_pairs.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

using testing::RecordingSink;

// One playback setup with its own folder, preferences and logs. The notifier is built on the
// player, so it is declared after it and destroyed before it; the folder comes first and so
// outlives both.
struct PlaybackRig {
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<RecordingSink::Log> sink = std::make_shared<RecordingSink::Log>();
  std::vector<std::pair<QString, QVariantMap>> connLog;
  bool busy = false;
  std::unique_ptr<VoicePlayer> player;
  std::unique_ptr<VoicePlaybackNotifier> notifier;
  std::vector<ChatMessage> chat;

  // The order matters: a stored speed is written before the notifier exists, as if left by an
  // earlier run, and the leftover file is there before the player is made, so that its sweep has
  // something to remove.
  explicit PlaybackRig(std::optional<double> storedSpeed = std::nullopt) {
    SharedPreferences::resetForTests();
    prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
    if (storedSpeed) prefs->setDouble("voice_speed", *storedSpeed);
    QDir().mkpath(dir.filePath("voice-play"));
    testing::writeFile(dir.filePath("voice-play/leftover.wav"), "x");
    // The factory copies the shared log pointer, so whatever sink the player makes writes to the
    // same list of calls.
    player = std::make_unique<VoicePlayer>(
        [s = sink] { return std::make_unique<RecordingSink>(s); }, nullptr, nullptr, dir.filePath("voice-play"),
        [this](const QString& e, const QVariantMap& f) { connLog.emplace_back(e, f); });
    // The answer is given at once and reads `busy` at each question, so a test may set the flag
    // after the rig is built.
    notifier = std::make_unique<VoicePlaybackNotifier>(*player, prefs,
                                                       [this](std::function<void(bool)> a) { a(busy); });
    // The hook returns `chat` as it is when asked, so a test can replace the conversation between
    // two notes. The player's address is the owner that clearHooks is later called with.
    notifier->setHooks(this->player.get(), {[this] { return chat; }, nullptr, nullptr});
  }
  // Builds a message whose file really exists, since playback checks the bytes. The duration is
  // 4000 ms whatever the bytes hold, and the file is named after the id, so a second note with the
  // same id overwrites the first one's file.
  ChatMessage note(const QString& id, bool outgoing, const QByteArray& bytes = testing::oggOpusBytes()) {
    ChatMessage m;
    m.id = id;
    m.chatId = "p1";
    m.outgoing = outgoing;
    Attachment a;
    a.kind = AttachmentKind::Voice;
    a.mimeType = "audio/ogg";
    a.durationMs = 4000;
    a.localPath = dir.filePath(id + ".ogg");
    testing::writeFile(*a.localPath, bytes);
    m.attachment = a;
    return m;
  }
  // Returns the notifier's answer, which must arrive before toggle returns; one that has not come
  // by then reads as false.
  bool toggle(const ChatMessage& m) {
    bool ok = false;
    notifier->toggle(m, [&](bool r) { ok = r; });
    return ok;
  }
};

TEST(VoicePlaybackTest, ToggleStartsPausesAndResumesAtTheSamePosition) {
  PlaybackRig rig;
  EXPECT_FALSE(QFile::exists(rig.dir.filePath("voice-play/leftover.wav")));  // swept at creation
  const ChatMessage a = rig.note("a", false);
  ASSERT_TRUE(rig.toggle(a));
  EXPECT_EQ(rig.notifier->messageId(), "a");
  EXPECT_TRUE(rig.notifier->playing());
  // The Ogg file goes to the platform's player unchanged (the codec decodes nothing here).
  // The player of the last note is stopped first.
  EXPECT_EQ(rig.sink->calls, QStringList({"stop", "source " + *a.attachment->localPath, "rate 1", "play"}));
  rig.sink->current->reach(1200);
  EXPECT_EQ(rig.notifier->position(), 1200);
  // Cleared so that the list checked below holds only the pause and the resume: no second "source"
  // there means that the file was not loaded again.
  rig.sink->calls.clear();
  rig.toggle(a);
  EXPECT_FALSE(rig.notifier->playing());
  rig.toggle(a);
  EXPECT_TRUE(rig.notifier->playing());
  EXPECT_EQ(rig.sink->calls, QStringList({"pause", "play"}));
  EXPECT_EQ(rig.notifier->position(), 1200);
  rig.notifier->stop();
  EXPECT_EQ(rig.notifier->messageId(), "");
  EXPECT_EQ(rig.notifier->position(), 0);
}

// Each step signals what it changed, once: starting an incoming note marks it
// heard, pausing changes only the playing flag.
TEST(VoicePlaybackTest, EachPropertySignalsOnlyItsOwnChange) {
  using orlind::testing::notifyCountsOf;
  PlaybackRig rig;
  const ChatMessage a = rig.note("a", false);
  VoicePlaybackNotifier& n = *rig.notifier;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> want;
  };
  // The steps share one rig and depend on their order. Stop, for example, signals no playing
  // change because the pause before it already ended playing, and it signals a position change
  // because 1200 goes back to 0. An empty list means no signal at all.
  const Step steps[] = {
      {"start an incoming note", [&] { ASSERT_TRUE(rig.toggle(a)); },
       {"heardRevision=1", "messageId=1", "playing=1"}},
      {"a position", [&] { rig.sink->current->reach(1200); }, {"position=1"}},
      {"the same position", [&] { rig.sink->current->reach(1200); }, {}},
      {"pause", [&] { rig.toggle(a); }, {"playing=1"}},
      {"a faster speed", [&] { n.cycleSpeed(); }, {"speed=1"}},
      {"stop", [&] { n.stop(); }, {"messageId=1", "position=1"}},
  };
  for (const Step& s : steps) EXPECT_EQ(notifyCountsOf(&n, s.act), s.want) << s.what;
}

TEST(VoicePlaybackTest, ACallOfAnotherAppRefusesAndNothingChanges) {
  PlaybackRig rig;
  rig.busy = true;
  // The refusal must come before the note is marked heard, or a note nobody listened to would lose
  // its mark.
  EXPECT_FALSE(rig.toggle(rig.note("a", false)));
  EXPECT_EQ(rig.notifier->messageId(), "");
  EXPECT_TRUE(rig.sink->calls.isEmpty());
  EXPECT_FALSE(rig.notifier->isHeard("a"));
}

TEST(VoicePlaybackTest, SpeedCyclesPersistsAndAnUnknownStoredSpeedReadsAsOne) {
  // 1.25 is not one of the speeds in the cycle 1, 1.5, 2, so it reads as 1 and the next step is
  // 1.5.
  PlaybackRig rig(1.25);
  EXPECT_EQ(rig.notifier->speed(), 1.0);
  rig.notifier->cycleSpeed();
  EXPECT_EQ(rig.notifier->speed(), 1.5);
  EXPECT_EQ(rig.prefs->getDouble("voice_speed"), 1.5);
  rig.toggle(rig.note("a", false));
  EXPECT_TRUE(rig.sink->calls.contains("rate 1.5"));
  rig.notifier->cycleSpeed();
  // A change during playback reaches the running player at once, without a new start.
  EXPECT_TRUE(rig.sink->calls.endsWith("rate 2"));
  rig.notifier->cycleSpeed();
  EXPECT_EQ(rig.notifier->speed(), 1.0);

  // Other audio (music) plays at normal speed whatever the voice speed.
  rig.notifier->cycleSpeed();
  // The voice speed is 1.5 again at this point; at 1 the check below could not tell music from
  // voice.
  ChatMessage song = rig.note("song", false);
  song.attachment->kind = AttachmentKind::File;
  rig.toggle(song);
  EXPECT_TRUE(rig.sink->calls.endsWith("play"));
  // The rate is set just before "play", so it is the last call but one.
  EXPECT_EQ(rig.sink->calls.at(rig.sink->calls.size() - 2), "rate 1");
}

TEST(VoicePlaybackTest, HeardMarksKeepTheLastFiveHundredIncomingNotes) {
  PlaybackRig rig;
  rig.toggle(rig.note("own", true));
  EXPECT_FALSE(rig.notifier->isHeard("own"));
  QStringList many;
  // The list is filled exactly to its limit, so a single new mark has to push one out.
  for (int i = 0; i < 500; ++i) many << "old" + QString::number(i);
  // Written behind the notifier's back, yet the next isHeard sees it: the marks follow the stored
  // value.
  rig.prefs->setString("voice_heard",
                       QJsonDocument(QJsonArray::fromStringList(many)).toJson(QJsonDocument::Compact));
  EXPECT_TRUE(rig.notifier->isHeard("old0"));
  rig.toggle(rig.note("new", false));
  EXPECT_TRUE(rig.notifier->isHeard("new"));
  // With "new" there would be 501 marks; the oldest, old0, goes and old1 becomes the first.
  EXPECT_FALSE(rig.notifier->isHeard("old0"));
  EXPECT_TRUE(rig.notifier->isHeard("old1"));
  EXPECT_EQ(rig.notifier->heard().size(), 500);
  // A stored value that is not a list reads as none heard.
  rig.prefs->setString("voice_heard", "{not json");
  EXPECT_FALSE(rig.notifier->isHeard("new"));
}

TEST(VoicePlaybackTest, TheEndOfANoteStartsTheNextUnheardIncomingOne) {
  PlaybackRig rig;
  const ChatMessage first = rig.note("1", false);
  ChatMessage text;
  text.id = "t";
  text.chatId = "p1";
  text.text = "hello";
  // After "1" the search passes over an own note, a heard one and a plain text before it reaches
  // "next"; "later" is unheard too but must wait its turn.
  rig.chat = {first, rig.note("own", true), rig.note("heard", false), text, rig.note("next", false),
              rig.note("later", false)};
  rig.prefs->setString("voice_heard", "[\"heard\"]");
  rig.toggle(first);
  rig.sink->current->end();
  EXPECT_EQ(rig.notifier->messageId(), "next");
  EXPECT_TRUE(rig.notifier->playing());
  // A note started by the end of another is marked heard just like one started by hand.
  EXPECT_TRUE(rig.notifier->isHeard("next"));
  // The last one ends with nothing after it: idle.
  rig.chat = {rig.note("next", false)};
  rig.sink->current->end();
  EXPECT_EQ(rig.notifier->messageId(), "");
  EXPECT_FALSE(rig.notifier->playing());
  // Without the conversation's hooks nothing continues.
  rig.notifier->clearHooks(rig.player.get());
  // "x" is incoming and unheard, so with the hooks still set it would have started.
  rig.chat = {first, rig.note("x", false)};
  rig.toggle(first);
  rig.sink->current->end();
  EXPECT_EQ(rig.notifier->messageId(), "");
}

TEST(VoicePlaybackTest, HostileFilesAreRefusedBeforeThePlayerAndLeaveTheStateIdle) {
  const QByteArray ogg = testing::oggOpusBytes();
  // Three kinds of bad input: bytes of another format, an Ogg stream missing its last five bytes
  // and an empty file. Each gets a fresh rig, so no call of one case shows up in the next.
  for (const QByteArray& bytes : {QByteArray("<html>not audio</html>"), ogg.left(ogg.size() - 5), QByteArray()}) {
    PlaybackRig rig;
    rig.toggle(rig.note("bad", false, bytes));
    EXPECT_FALSE(rig.notifier->playing());
    EXPECT_FALSE(rig.sink->calls.contains("play"));
  }
  // An error of the platform's player is logged to the connection log and stops the state.
  PlaybackRig rig;
  rig.toggle(rig.note("a", false));
  // The message is longer than the log allows: of the 200 characters 120 are kept.
  rig.sink->current->fail(QString(200, 'e'));
  EXPECT_FALSE(rig.notifier->playing());
  ASSERT_EQ(rig.connLog.size(), 1u);
  EXPECT_EQ(rig.connLog[0].first, "voice_play_err");
  EXPECT_EQ(rig.connLog[0].second.value("error").toString().size(), 120);
  EXPECT_EQ(rig.connLog[0].second.value("decoded").toBool(), false);
}

TEST(VoiceTextTest, RecognisesSplitsAndPairsVoiceAsText) {
  const QString mic = QString::fromUtf8("\xF0\x9F\x8E\xA4 ");
  ChatMessage text;
  text.id = "t";
  text.chatId = "p1";
  text.senderId = "u";
  // The Russian label gives the language, and the space at the end shows that the transcript is
  // trimmed.
  text.text = mic + QString::fromUtf8("Голосовое сообщение (текстом): привет ");
  EXPECT_TRUE(isVoiceText(text));
  EXPECT_EQ(voiceTextLanguage(text), "ru");
  EXPECT_EQ(voiceTextTranscript(text.text), QString::fromUtf8("привет"));
  // Without a colon there is no label to cut off, so the whole text comes back.
  EXPECT_EQ(voiceTextTranscript("no colon"), "no colon");
  ChatMessage own = text;
  own.outgoing = true;
  EXPECT_EQ(voiceTextLanguage(own), std::nullopt);
  ChatMessage noColon = text;
  noColon.text = mic + "Voice message (text)";
  EXPECT_FALSE(isVoiceText(noColon));

  ChatMessage note;
  note.id = "n";
  note.chatId = "p1";
  note.senderId = "u";
  note.attachment = Attachment{};
  note.attachment->kind = AttachmentKind::Voice;
  note.replyTo = ReplyPreview{"t", false, {}, std::nullopt};
  QHash<QString, ChatMessage> byId{{"t", text}, {"n", note}};
  EXPECT_EQ(voiceTextOf(note, byId)->id, "t");
  // No value means that the note gets no item of its own, because the item of its text shows it.
  EXPECT_EQ(voiceTextDisplay(note, byId), std::nullopt);
  const auto merged = voiceTextDisplay(text, byId);
  ASSERT_TRUE(merged);
  // The merged item carries the note's id and attachment with the text's words.
  EXPECT_EQ(merged->id, "n");
  EXPECT_EQ(merged->text, text.text);
  EXPECT_TRUE(merged->attachment);
  // Another author's note is shown by itself, and its text unchanged.
  ChatMessage other = note;
  other.senderId = "v";
  // The map holds copies, so the changed author has to be put back into it.
  byId["n"] = other;
  EXPECT_EQ(voiceTextDisplay(other, byId), other);
  EXPECT_EQ(voiceTextDisplay(text, byId), text);
  // Two notes answering one text: the first pairs, the later one is shown by itself
  // (whatever the order of the map), so no note is ever hidden without its text.
  note.sentAt = QDateTime::fromMSecsSinceEpoch(1000);
  ChatMessage second = note;
  // This id sorts before "n" although the note was sent 5000 ms later, so pairing by id instead of
  // time would pick the wrong one.
  second.id = "a-second";
  second.sentAt = QDateTime::fromMSecsSinceEpoch(6000);
  byId = {{"t", text}, {"n", note}, {"a-second", second}};
  EXPECT_EQ(voiceTextDisplay(second, byId), second);
  EXPECT_EQ(voiceTextDisplay(note, byId), std::nullopt);
  EXPECT_EQ(voiceTextDisplay(text, byId)->id, "n");

  // Some languages get a region added; others pass through unchanged.
  EXPECT_EQ(speechLocaleOf("uk"), "uk-UA");
  EXPECT_EQ(speechLocaleOf("it"), "it");
  EXPECT_EQ(defaultVoiceOf("ru"), "ru-ru-x-rue-local");
  EXPECT_EQ(defaultVoiceOf("de"), std::nullopt);
}

TEST(SpeakVoiceTest, AChosenVoiceElseTheBuiltInOne) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(
      std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
  // The order is the stored choice, then the built-in voice of the language, then none. Without
  // preferences the built-in voice still applies.
  EXPECT_EQ(speakVoiceFor(prefs.get(), "ru"), "ru-ru-x-rue-local");
  prefs->setString("speak_voice_ru", "ru-ru-x-ruf-local");
  EXPECT_EQ(speakVoiceFor(prefs.get(), "ru"), "ru-ru-x-ruf-local");
  EXPECT_EQ(speakVoiceFor(prefs.get(), "de"), std::nullopt);
  EXPECT_EQ(speakVoiceFor(nullptr, "ru"), "ru-ru-x-rue-local");
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(SpokenTextTest, LanguageAndSourceOfTextsToReadAloud) {
  struct Case {
    const char* speak;
    const char* text;
    const char* language;
  };
  // A speak tag decides first, cut to its language and in lower case: "EN-GB" gives "en".
  // Otherwise the letters decide: the Ukrainian sample has an і, which Russian lacks, and Ё lies
  // outside the Unicode range from А to я, so a plain range check would miss it.
  const Case cases[] = {
      {"EN-GB", "Hello", "en"},
      {"", "Привіт, як справи", "uk"},
      {"", "Привет, как дела", "ru"},
      {"", "Ёлка", "ru"},
      {"", "Plain Latin text", "en"},
  };
  for (const Case& c : cases) {
    ChatMessage m;
    m.text = QString::fromUtf8(c.text);
    // An empty tag is left unset, so that the language comes from the text.
    if (*c.speak) m.speak = c.speak;
    EXPECT_EQ(speakLanguage(m), c.language) << c.text;
  }
  const QString mic = QString::fromUtf8("\xF0\x9F\x8E\xA4 ");
  ChatMessage incoming;
  incoming.text = mic + "Voice message (text): see you at five";
  EXPECT_EQ(spokenSource(incoming), (SpokenSource{true, "en", "see you at five"}));
  incoming.text = mic + "Voice message (text):   ";
  // A transcript of spaces alone leaves nothing to read.
  EXPECT_EQ(spokenSource(incoming), std::nullopt);
  ChatMessage own = incoming;
  own.outgoing = true;
  // The copied text was blank and would be refused anyway; with real words only the direction can
  // be the reason.
  own.text = mic + "Voice message (text): mine";
  EXPECT_EQ(spokenSource(own), std::nullopt);
  ChatMessage tagged;
  tagged.text = "Read me";
  tagged.speak = "de-DE";
  EXPECT_EQ(spokenSource(tagged), (SpokenSource{false, "de", "Read me"}));

  ChatMessage note;
  note.attachment = Attachment{};
  note.attachment->kind = AttachmentKind::Voice;
  EXPECT_TRUE(voiceTextAvailable(note));
  note.text = "caption";
  EXPECT_FALSE(voiceTextAvailable(note));
  // The caption is removed first, so that the deletion alone explains the refusal.
  note.text.clear();
  note.deleted = true;
  EXPECT_FALSE(voiceTextAvailable(note));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Shapes a peer can give a voice note and its text: none may hide a message
// the reader would not see anywhere else, and none may loop.
TEST(VoiceTextPairsTest, OnlyASameAuthorsNoteAnsweringRealVoiceTextIsHidden) {
  const QString mic = QString::fromUtf8("\xF0\x9F\x8E\xA4 ");
  const auto text = [&](const QString& id, bool outgoing = false) {
    ChatMessage m;
    m.id = id;
    m.chatId = "p";
    m.outgoing = outgoing;
    m.text = mic + "Voice message (text): hi";
    return m;
  };
  const auto note = [](const QString& id, const QString& replyTo) {
    ChatMessage m;
    m.id = id;
    m.chatId = "p";
    m.attachment = Attachment{};
    m.attachment->kind = AttachmentKind::Voice;
    m.replyTo = ReplyPreview{replyTo, false, {}, std::nullopt};
    return m;
  };
  ChatMessage deletedText = text("t");
  deletedText.deleted = true;
  // This text replies to the note that replies to it; following replies without an end would never
  // return.
  ChatMessage looping = text("t");
  looping.replyTo = ReplyPreview{"n", false, {}, std::nullopt};
  ChatMessage fileNote = note("n", "t");
  fileNote.attachment->kind = AttachmentKind::File;
  // `hidden` is what is expected of the message "n", which is in every case.
  const struct {
    const char* what;
    std::vector<ChatMessage> loaded;
    bool hidden;
  } cases[] = {
      {"answers itself", {note("n", "n")}, false},
      {"answers another note", {note("m", "t"), note("n", "m")}, false},
      {"answers a text that is gone", {note("n", "t")}, false},
      {"answers a deleted text", {deletedText, note("n", "t")}, false},
      {"answers this side's own text", {text("t", true), note("n", "t")}, false},
      {"a file, not a note", {text("t"), fileNote}, false},
      {"a text and its note answering each other", {looping, note("n", "t")}, true},
      {"a note answering its text", {text("t"), note("n", "t")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QHash<QString, ChatMessage> byId;
    for (const ChatMessage& m : c.loaded) byId.insert(m.id, m);
    ChatMessage merged;
    EXPECT_EQ(voiceTextShown(byId.value("n"), byId, merged) == MessageListModel::Shown::Hidden, c.hidden);
    // Whatever is hidden is shown by its text's item under its own id.
    if (c.hidden) {
      // This also checks the other half of the pair: a note may be hidden only if its text's item
      // shows it. It is an ASSERT because `merged` is read next.
      ASSERT_EQ(voiceTextShown(byId.value("t"), byId, merged), MessageListModel::Shown::Merged);
      EXPECT_EQ(merged.id, "n");
      EXPECT_EQ(voiceTextPartners(byId.value("t"), byId), QStringList{"n"});
    }
  }
}

}  // namespace
}  // namespace orlind::app
