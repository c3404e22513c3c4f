#pragma once

// The owner's text chat with the phone secretary: it answers questions about the calls
// the secretary took, keeps the topic rules by plain-language requests, explains what
// it can do, and hands every other message to a language model (the owner's own key,
// else the service's relay with a small free allowance per app run). The chat is kept
// in the preference "secretary_chat" + profile suffix, at most 60 lines.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "secretary_call/call_history.h"
#include "secretary/assistant/request_parser.h"
#include "secretary_call/topic_rules.h"
#include "model_clients/dialog_model.h"
#include "shell/state/provider.h"

namespace orlind::app {

class L10n;
class SharedPreferences;

enum class SecretaryChatAction { connectAi };

struct SecretaryChatMessage {
  bool fromOwner = false;
  QString text;
  QDateTime at;
  std::optional<SecretaryChatAction> action;
  bool rules = false;  // the line introduces the current rules list
  bool operator==(const SecretaryChatMessage&) const = default;
};

inline constexpr int kSecretaryChatKept = 60;
inline constexpr int kRelayAnswersPerRun = 8;

QString encodeSecretaryChat(const std::vector<SecretaryChatMessage>& messages);
// Never fails: unreadable text gives an empty chat, unreadable lines are dropped.
std::vector<SecretaryChatMessage> decodeSecretaryChat(const std::optional<QString>& text);
QString secretaryChatPreferenceKey();

// How a rule's topic is named in replies: the owner's wording, else "about “topic”".
QString ruleWhat(const TopicRule& rule, const L10n& l10n);
// The text of a statistics answer.
QString formatCallStats(const CallStats& stats, CallPeriod period, const L10n& l10n);
// The system prompt of a free question, in the catalogue's language.
QString secretaryChatSystemPrompt(const L10n& l10n);

// A model for one answer; `own` is true on the owner's own key, false on the relay.
struct AssistantModel {
  std::shared_ptr<DialogModel> model;
  bool own = false;
};

// Where the chat gets its model from. `get` answers later with a model, nothing (no
// key and no device token), or the reason it failed. `hasOwnModel` tells whether the
// owner configured a key of their own.
class SecretaryAssistantModelSource : public QObject {
  Q_OBJECT
 public:
  using Result = std::expected<std::optional<AssistantModel>, QString>;
  using Get = std::function<void(std::function<void(Result)>)>;
  explicit SecretaryAssistantModelSource(Get get = {}, std::function<bool()> hasOwnModel = {},
                                         QObject* parent = nullptr);
  void get(std::function<void(Result)> done) const;
  bool hasOwnModel() const { return _hasOwn && _hasOwn(); }

 private:
  Get _get;
  std::function<bool()> _hasOwn;
};

class SecretaryChatBusyNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  using QObject::QObject;
  bool busy() const { return _busy; }
  void setBusy(bool busy);

 signals:
  void busyChanged();

 private:
  bool _busy = false;
};

class SecretaryChatNotifier : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    std::shared_ptr<SharedPreferences> prefs;
    SecretaryClock* clock = nullptr;
    SecretaryTopicRulesNotifier* rules = nullptr;
    SecretaryCallHistoryNotifier* history = nullptr;
    SecretaryChatBusyNotifier* busy = nullptr;
    SecretaryAssistantModelSource* models = nullptr;
    // How long a free answer and a topic question may take.
    int answerTimeoutMs = 25'000;
    int topicTimeoutMs = 12'000;
  };
  explicit SecretaryChatNotifier(Deps deps, QObject* parent = nullptr);
  // A reply still running is cancelled and its model closed; its answer is never said.
  ~SecretaryChatNotifier() override;

  const std::vector<SecretaryChatMessage>& messages() const { return _messages; }
  int relayAnswers() const { return _relayAnswers; }

  // Answers one owner message in the language of `l10n`; `done` runs once the answer
  // is in the chat (not at all for a blank message, which adds nothing).
  void send(const QString& text, std::shared_ptr<const L10n> l10n, std::function<void()> done = {});
  void clear();

 signals:
  void messagesChanged();

 private:
  void answer(const QString& text, const SecretaryIntent& intent, std::function<void()> done);
  void addRule(const QString& text, const AddRuleIntent& add, std::function<void()> done);
  void storeRule(const QString& topic, TopicRuleKind kind, const std::optional<QString>& wording);
  void modelAnswer(const QString& text, std::function<void()> done);
  void topicByModel(const QString& text, std::function<void(std::optional<QString>)> done);
  void withModel(std::function<void(std::optional<AssistantModel>)> use);
  // Joins the pieces of one reply; fails with the model's error, or with a plain text
  // (the time-out) when no model error applies.
  void ask(std::shared_ptr<DialogModel> model, const QList<ChatTurn>& turns, const QString& system,
           int maxTokens, int timeoutMs,
           std::function<void(std::expected<QString, std::variant<ModelException, QString>>)> done);
  void push(SecretaryChatMessage message);
  void say(const QString& text, std::optional<SecretaryChatAction> action = std::nullopt,
           bool rules = false);
  void sayRules();
  // A removal waits for the owner's yes: the next message says it, or is answered as usual.
  bool confirmRemoval(const QString& text);

  Deps _d;
  // The rule a removal asked about, until the owner's next message.
  std::optional<TopicRule> _removing;
  std::vector<SecretaryChatMessage> _messages;
  int _relayAnswers = 0;
  std::shared_ptr<const L10n> _l10n;
  struct Asking;
  std::vector<std::weak_ptr<Asking>> _asking;
};

// The relay client on the device token of `scope`'s account; nothing without a token.
void relayModelOf(ProviderScope& scope,
                  std::function<void(SecretaryAssistantModelSource::Result)> done);

extern const Provider<SecretaryAssistantModelSource> secretaryAssistantModelProvider;
extern const Provider<SecretaryChatBusyNotifier> secretaryChatBusyProvider;
extern const Provider<SecretaryChatNotifier> secretaryChatProvider;

}  // namespace orlind::app
