#pragma once

// The secretary voice's app-wide pieces: the disk cache of its lines (one folder per app
// profile, emptied when the account signs out or the calls duty goes off) and the warm-up
// that synthesises the fixed lines ahead of calls.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "secretary_call/call_voice.h"
#include "secretary_call/persona_owner.h"
#include "shell/state/provider.h"

namespace orlind::app {
class AccountNotifier;
class VoiceSpeaker;
}  // namespace orlind::app

namespace orlind::app::secretary {

class SecretaryVoiceCache : public QObject {
  Q_OBJECT
 public:
  // The cache in `folder`.
  explicit SecretaryVoiceCache(QString folder, QObject* parent = nullptr);
  // The app's folder: its data folder, "secretary_voice" and the profile suffix.
  static QString appFolder();

  QString folder() const { return _folder; }
  std::shared_ptr<FilePcmCache> cache() const { return _cache; }
  // Deletes every cached line.
  void empty();
  // Empties the cache whenever `account` goes from an account to none, and at once when
  // nobody is signed in.
  void watchSignOut(AccountNotifier& account);

 signals:
  void emptied();

 private:
  QString _folder;
  std::shared_ptr<FilePcmCache> _cache;
  bool _signedIn = false;
};

// What a warm-up speaks for: the secretary's language and the owner as callers hear of them.
struct WarmUpFor {
  QString language;
  QString ownerName;
  OwnerGender gender = OwnerGender::neutral;
  std::optional<QString> reference;
};

// Runs warm-ups off the interface thread, one at a time: a run asked for while one is
// running follows it once, with the inputs of that moment. The speaker is the warmer's own,
// used only by its runs.
class SecretaryVoiceWarmer : public QObject {
  Q_OBJECT
 public:
  // The inputs of a run, answered once on the interface thread (the owner's name comes
  // from the messaging repository, which answers later).
  using Inputs = std::function<void(std::function<void(WarmUpFor)> done)>;
  SecretaryVoiceWarmer(std::shared_ptr<VoiceSpeaker> speaker, std::shared_ptr<PcmCache> cache,
                       Inputs inputs, QObject* parent = nullptr);
  SecretaryVoiceWarmer(std::shared_ptr<VoiceSpeaker> speaker, std::shared_ptr<PcmCache> cache,
                       std::function<WarmUpFor()> inputs, QObject* parent = nullptr);
  ~SecretaryVoiceWarmer() override;

  // Not awaited by its callers; `finished` tells the count.
  void run();
  // A run that `cache` is emptied during leaves nothing of its own behind.
  void follow(SecretaryVoiceCache& cache);
  bool running() const { return _running; }

 signals:
  // How many fixed lines have audio, for the language warmed.
  void finished(int ready, const QString& language);

 private:
  void start();
  void speak(WarmUpFor in);
  void done(int ready, const QString& language);

  std::shared_ptr<VoiceSpeaker> _speaker;
  std::shared_ptr<PcmCache> _cache;
  Inputs _inputs;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::thread _thread;
  bool _running = false;
  bool _again = false;
  bool _emptiedMeanwhile = false;
};

// A speaker of the secretary's own, writing into `folder`: the system's synthesiser where
// it is here, else none. It reads no preferences (it runs off the interface thread), so
// the warm-up and every call speak in the same voice, whatever read-aloud uses.
std::shared_ptr<VoiceSpeaker> secretarySpeaker(const QString& folder);
// The warm-up's folder inside the call audio's, apart from the calls' files, which are
// swept after each call; empty when it cannot be made private.
QString secretaryWarmUpFolder();

extern const Provider<SecretaryVoiceCache> secretaryVoiceCacheProvider;
extern const Provider<SecretaryVoiceWarmer> secretaryVoiceWarmerProvider;

}  // namespace orlind::app::secretary
