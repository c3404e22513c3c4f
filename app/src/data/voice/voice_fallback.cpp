/*
 * Pairs a voice note with the text message that carries its transcript, shows the two as one,
 * picks what a message would speak aloud, and times how long the service has been gone. The note's
 * reply leads to its text by id; from the text, the map is searched for the earliest note
 * answering it. Both directions use the same tests, so the note that is hidden is the one merged
 * into its text.
 */
#include "data/voice/voice_fallback.h"

#include "data/messaging/session_ports.h"

namespace orlind::app {
namespace {

const QString kMic = QString::fromUtf8("\xF0\x9F\x8E\xA4 ");

bool sameAuthor(const ChatMessage& a, const ChatMessage& b) {
  return a.chatId == b.chatId && a.outgoing == b.outgoing && a.senderId == b.senderId;
}

bool isVoiceNote(const ChatMessage& m) {
  return !m.deleted && m.attachment && m.attachment->kind == AttachmentKind::Voice;
}

// A voice note that replies to `text`, by the text's author.
bool answers(const ChatMessage& note, const ChatMessage& text) {
  return isVoiceNote(note) && note.replyTo && note.replyTo->messageId == text.id && sameAuthor(note, text);
}

// Equal times fall back to the id, so two notes sent at the same moment have one winner, whatever
// order the hash gives them in.
bool earlier(const ChatMessage& a, const ChatMessage& b) {
  return a.sentAt != b.sentAt ? a.sentAt < b.sentAt : a.id < b.id;
}

}  // namespace

QString voiceTextCaption(const QString& language) {
  if (language == QLatin1String("ru")) return QString::fromUtf8("Голосовое сообщение (текстом)");
  if (language == QLatin1String("uk")) return QString::fromUtf8("Голосове повідомлення (текстом)");
  return QStringLiteral("Voice message (text)");
}

bool isVoiceText(const ChatMessage& m) {
  return !m.deleted && !m.attachment && !m.groupEvent && m.text.startsWith(kMic) &&
         m.text.contains(QLatin1String(": "));
}

std::optional<QString> voiceTextLanguage(const ChatMessage& m) {
  if (m.outgoing || !isVoiceText(m)) return std::nullopt;
  for (const char* lang : {"ru", "uk", "en"}) {
    const QString l = QLatin1String(lang);
    // The whole caption has to match, so a text that merely begins with the mark and holds a ": "
    // somewhere gets no language.
    if (m.text.startsWith(kMic + voiceTextCaption(l) + QStringLiteral(": "))) return l;
  }
  return std::nullopt;
}

QString voiceTextTranscript(const QString& text) {
  // The first ": " ends the caption, as no caption contains one itself: "Voice message (text):
  // Note: call" gives "Note: call".
  const qsizetype at = text.indexOf(QLatin1String(": "));
  if (at < 0) return text;
  return text.mid(at + 2).trimmed();
}

std::optional<ChatMessage> voiceTextOf(const ChatMessage& m, const QHash<QString, ChatMessage>& byId) {
  if (!isVoiceNote(m) || !m.replyTo) return std::nullopt;
  const auto it = byId.constFind(m.replyTo->messageId);
  if (it == byId.constEnd() || !isVoiceText(*it) || !answers(m, *it)) return std::nullopt;
  // One note per text: a later note answering the same text is shown by itself, never hidden.
  for (const ChatMessage& other : byId) {
    if (other.id != m.id && answers(other, *it) && earlier(other, m)) return std::nullopt;
  }
  return *it;
}

std::optional<ChatMessage> voiceTextDisplay(const ChatMessage& m, const QHash<QString, ChatMessage>& byId) {
  if (voiceTextOf(m, byId)) return std::nullopt;
  if (!isVoiceText(m)) return m;
  const ChatMessage* note = nullptr;
  for (const ChatMessage& other : byId) {
    if (answers(other, m) && (!note || earlier(other, *note))) note = &other;
  }
  if (!note) return m;
  // Starting from the note keeps its id and attachment. The reply is taken from the text, since
  // the note's own reply points at that very text.
  ChatMessage merged = *note;
  merged.text = m.text;
  merged.sentAt = m.sentAt;
  merged.replyTo = m.replyTo;
  merged.quoteExpired = m.quoteExpired;
  merged.deleted = false;
  merged.buttons.clear();
  return merged;
}

VoiceTextFallback::VoiceTextFallback(MessagingEvents& events, ServiceLinkPort& link, std::shared_ptr<VoiceTranscriber> transcriber,
                                     std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _transcriber(transcriber ? std::move(transcriber) : std::make_shared<NoVoiceTranscriber>()),
      _clock(clock ? std::move(clock) : systemSimulationClock()) {
  connect(&events, &MessagingEvents::event, this, &VoiceTextFallback::onEvent);
  // A link already down at construction counts as down from this moment; the events tell only of
  // what comes later.
  if (!link.connected()) _offlineSince = _clock->now();
}

bool VoiceTextFallback::veryWeakLink(bool online) const {
  return online && _offlineSince && _offlineSince->msecsTo(_clock->now()) >= kFrozenMs;
}

void VoiceTextFallback::watch(const ChatMessage& sent) {
  if (!_transcriber->canTranscribe()) return;
  _watched.insert(sent.id, sent);
}

void VoiceTextFallback::onEvent(const MessagingEvent& e) {
  switch (e.kind) {
    case MessagingEvent::Kind::ConnectionChanged:
      if (e.connected) {
        _offlineSince.reset();
      } else if (!_offlineSince) {
        // Only the first loss sets the time: were a repeated report at 5 s to reset it, the 8 s
        // would be reached only at 13 s.
        _offlineSince = _clock->now();
      }
      break;
    case MessagingEvent::Kind::TransferProgress:
      if (e.upload && e.transfer == TransferState::Done) _watched.remove(e.messageId);
      break;
    case MessagingEvent::Kind::MessageStatusChanged:
      if (e.status != MessageStatus::Failed && e.status != MessageStatus::Sending) _watched.remove(e.messageId);
      break;
    default:
      break;
  }
}

}  // namespace orlind::app

namespace orlind::app {

QString speakLanguage(const ChatMessage& m) {
  const QString tag = m.speak.value_or(QString()).toLower();
  if (!tag.isEmpty()) return tag.section('-', 0, 0);
  static const QString ukrainian = QString::fromUtf8("іїєґІЇЄҐ");
  // The whole text is searched for these letters first: "Привіт" also has letters of the range
  // tested below and would otherwise come out as "ru".
  for (QChar c : m.text) {
    if (ukrainian.contains(c)) return QStringLiteral("uk");
  }
  for (QChar c : m.text) {
    const QChar l = c.toLower();
    // The letter ё lies outside the range а to я in Unicode, so it is tested by itself.
    if ((l >= QChar(0x0430) && l <= QChar(0x044F)) || l == QChar(0x0451)) return QStringLiteral("ru");
  }
  return QStringLiteral("en");
}

std::optional<SpokenSource> spokenSource(const ChatMessage& m) {
  if (m.deleted || m.attachment || m.text.trimmed().isEmpty()) return std::nullopt;
  // A speech tag goes first and works for outgoing messages too; the caption path below yields
  // nothing for those.
  if (m.speak && !m.speak->isEmpty()) return SpokenSource{false, speakLanguage(m), m.text};
  if (const auto lang = voiceTextLanguage(m)) {
    const QString transcript = voiceTextTranscript(m.text);
    if (!transcript.isEmpty()) return SpokenSource{true, *lang, transcript};
  }
  return std::nullopt;
}

bool voiceTextAvailable(const ChatMessage& m) {
  return m.attachment.has_value() && m.text.trimmed().isEmpty() && !m.deleted;
}

}  // namespace orlind::app
