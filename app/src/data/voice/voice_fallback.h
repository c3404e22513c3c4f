#pragma once

// Voice as text: a voice note that went out first as a text message with its
// transcript, the note following as a reply. These rules recognise, split and
// pair such messages, and tell when the link is weak enough to prefer it.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "data/voice/voice_transcriber.h"

namespace orlind::app {

class MessagingEvents;
class ServiceLinkPort;

// The caption of a voice-as-text message in a language ("Voice message (text)" by default).
QString voiceTextCaption(const QString& language);
bool isVoiceText(const ChatMessage& m);
// "ru", "uk" or "en" for someone else's voice-as-text message; none otherwise.
std::optional<QString> voiceTextLanguage(const ChatMessage& m);
QString voiceTextTranscript(const QString& text);
// The voice-as-text message a voice note answers, when it is the same author's.
std::optional<ChatMessage> voiceTextOf(const ChatMessage& m, const QHash<QString, ChatMessage>& byId);
// What the list shows for a message: none for a note shown through its text
// twin, the pair merged for the twin, anything else unchanged.
std::optional<ChatMessage> voiceTextDisplay(const ChatMessage& m, const QHash<QString, ChatMessage>& byId);

// Watches the connection to tell a very weak link: a network, but no
// service for at least 8 seconds.
class VoiceTextFallback : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFrozenMs = 8000;
  // Watches the link through `events`, starting from what `link` says now.
  VoiceTextFallback(MessagingEvents& events, ServiceLinkPort& link, std::shared_ptr<VoiceTranscriber> transcriber,
                    std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  bool veryWeakLink(bool online) const;
  // Only a transcriber that can transcribe watches a sent note; none here can.
  void watch(const ChatMessage& sent);
  size_t watched() const { return static_cast<size_t>(_watched.size()); }

 private:
  void onEvent(const MessagingEvent& e);
  std::shared_ptr<VoiceTranscriber> _transcriber;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<QDateTime> _offlineSince;
  QHash<QString, ChatMessage> _watched;
};

}  // namespace orlind::app

namespace orlind::app {

// Read-aloud: what a text message would speak, and in which language.
struct SpokenSource {
  bool voiceText = false;
  QString language;
  QString text;
  bool operator==(const SpokenSource&) const = default;
};
// The language of a message: its speech tag's language ("en-US" → "en"), else
// "uk" for Ukrainian letters, "ru" for other Cyrillic, else "en".
QString speakLanguage(const ChatMessage& m);
std::optional<SpokenSource> spokenSource(const ChatMessage& m);
// A voice note without caption can show its text panel.
bool voiceTextAvailable(const ChatMessage& m);

}  // namespace orlind::app
