#pragma once

// A repository that keeps a voice note's words with the note: what this device's recogniser
// heard, so that a restart does not hear the note again. The words go with the note.

#include <QString>
#include <optional>

#include "data/messaging/messaging_event.h"
#include "orlind_bridge_gen/records/voice_text.h"

namespace orlind::app {

// What the recogniser heard in a voice note; `cut`: only its start. The core keeps it as is.
using KeptVoiceText = bridge::VoiceText;

// Its operations, listed once for the keeper and each session that keeps the words.
#define ORLIND_VOICE_TEXT_OPERATIONS(END)                                         \
  virtual void setVoiceText(const QString& messageId, const KeptVoiceText& words, \
                            DoneReply done = {}) END;                             \
  /* None kept, or no such voice note, reads as none. */                          \
  virtual void voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) END;

class VoiceTextKeeper {
 public:
  virtual ~VoiceTextKeeper() = default;
  ORLIND_VOICE_TEXT_OPERATIONS(= 0)
};

}  // namespace orlind::app
