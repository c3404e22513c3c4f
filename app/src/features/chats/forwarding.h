#pragma once

// Sending copies of messages into other chats, and the chat picker's order
// and search.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

#include "shell/simulation_clock.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class MediaPort;
class MessagesPort;
class MessagingEvents;
class ProviderScope;
class TrustDialogs;

// Not archived first, then the most recent activity first (none counts as the epoch).
std::vector<ChatSummary> forwardTargets(std::vector<ChatSummary> chats);
// `name` is the chat's shown name. A query of three digits or more also
// matches the phone number's digits.
bool forwardMatches(const ChatSummary& chat, const QString& name, const QString& query);

struct ForwardResult {
  // Chat id to the copies that reached it, in the order of the messages.
  QHash<QString, std::vector<ChatMessage>> sent;
  // Chats that got fewer copies than there are messages.
  QStringList failed;
  // Chats that refused a copy because their peer's security code changed.
  QStringList refused;
  // The run stopped at a file that could not be downloaded before any copy
  // went out: nothing to report beyond that failure.
  bool none = false;
};

// What a forward needs besides the messages: the ports it uses and the rest.
struct ForwardEnv {
  MessagesPort* messages = nullptr;
  // Downloads a file before a copy of it is sent again; `events` tells when it is done.
  MediaPort* media = nullptr;
  MessagingEvents* events = nullptr;
  // The run stops quietly when this goes away.
  QObject* context = nullptr;
  // Runs the bounded wait for a download.
  std::shared_ptr<SimulationClock> clock;
  // Where copies of files to send again are written; the temporary folder when empty.
  QString tempFolder;
  // Shows ("forwardDownloading", "forwardDownloadFailed") or hides ("") a snack.
  std::function<void(const QString& key)> snack;
};

// The longest wait for a file to download before it is sent again.
inline constexpr int kForwardDownloadWaitMs = 600'000;

// Sends every message to every target, one after another: a text as a new
// text, an attachment by reusing the stored file where the service can, else
// by sending the local file again (downloaded first when it is not here). A
// failure for one chat leaves that chat out and goes on; a file that cannot
// be downloaded stops the run at that message.
void sendCopies(const ForwardEnv& env, std::vector<ChatMessage> messages, QStringList targets,
                std::function<void(ForwardResult)> done);

// The file name a copy made for sending again gets: "fwd", the time in
// microseconds, "-", a running number and the source's extension.
QString forwardCopyName(const QString& sourcePath, qint64 micros, quint64 serial);

// The whole forward after the picker: asks about every chosen one-to-one
// chat whose peer's security code changed (the app-wide trust questions, on
// `dialogs`), sends the copies, asks once more about a chat that refused
// because its code changed meanwhile, and reports through `finished`.
// "Compare" abandons the whole forward and opens that chat's safety number.
class ForwardFlow : public QObject {
  Q_OBJECT
 public:
  // Without a scope nothing is asked: the core alone refuses what it must not deliver.
  ForwardFlow(ForwardEnv env, TrustDialogs* dialogs, ProviderScope* scope,
              QObject* parent = nullptr);

  void start(std::vector<ChatMessage> messages, QStringList targets);
  bool running() const { return _running; }
  const ForwardEnv& env() const { return _env; }

 signals:
  void finished(const orlind::app::ForwardResult& result, const QStringList& targets);

 private:
  void send();
  void afterSend(ForwardResult r);
  void askNextRefused();
  void end(ForwardResult r);

  ForwardEnv _env;
  QPointer<TrustDialogs> _dialogs;
  ProviderScope* _scope = nullptr;
  bool _running = false;
  std::vector<ChatMessage> _messages;
  QStringList _targets;
  ForwardResult _result;
  QStringList _refused;
};

}  // namespace orlind::app
