#pragma once

// The texts of voice notes for their panels: one transcription at a time off
// the interface thread, each cancellable, its result kept with the note in the
// messaging store (when one is given) so that a restart does not hear it again.

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "data/messaging/session_ports.h"
#include "data/voice/voice_transcriber.h"

namespace orlind::app {


class VoiceTranscripts : public QObject {
  Q_OBJECT
  // Moves on every change of any note's state.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
 public:
  // `kept`: where heard texts are kept and read back; none keeps them for this run only.
  explicit VoiceTranscripts(std::shared_ptr<VoiceTranscriber> transcriber,
                            SessionPort<VoiceTextKeeper>* kept = nullptr,
                            QObject* parent = nullptr);
  ~VoiceTranscripts() override;

  int revision() const { return _revision; }
  // {state, text, cut}: state "none" (never asked), "working", "done", "failed",
  // "unsupported" (no model for the language or no file on this device).
  Q_INVOKABLE QVariantMap of(const QString& messageId) const;
  // Shows the text kept for the note, else starts its transcription, unless it has run or is
  // running (a failed one runs again).
  Q_INVOKABLE void request(const QString& messageId, const QString& audioPath, const QString& language);
  Q_INVOKABLE void cancel(const QString& messageId);
  // Waits for the running transcription to end (tests, shutdown).
  void waitForDone() { _pool.waitForDone(); }

 signals:
  void changed();

 private:
  struct Entry {
    QString state;
    QString text;
    bool cut = false;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  void transcribe(const QString& messageId, const QString& audioPath, const QString& language,
                  const std::shared_ptr<std::atomic<bool>>& token);
  void finish(const QString& messageId, const std::shared_ptr<std::atomic<bool>>& token, const Transcript& t);
  // The current session's keeper, when heard texts are kept.
  VoiceTextKeeper* keeper() const;
  // The entry of a run still owned by `token` (not cancelled nor asked again since), or null.
  Entry* owned(const QString& messageId, const std::shared_ptr<std::atomic<bool>>& token);
  void bump();
  std::shared_ptr<VoiceTranscriber> _transcriber;
  SessionPort<VoiceTextKeeper>* _kept = nullptr;
  QHash<QString, Entry> _entries;
  QThreadPool _pool;
  int _revision = 0;
};

}  // namespace orlind::app
