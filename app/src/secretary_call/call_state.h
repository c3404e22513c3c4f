#pragma once

// What the secretary knows about one forwarded call while it runs: the caller's name,
// purpose and contact match, category and urgency, the dialogue stage, counters, tags and
// the transcript; and the rule-based classification of the caller's words.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "secretary_call/topic_rules.h"
#include "secretary_call/persona_owner.h"

// The one-to-one calls have a CallState of their own; the secretary's lives apart.
namespace orlind::app::secretary {

enum class CallCategory { unknown, sales, scam, business, personal, urgent };
enum class CallVerdict { spam, normal, important, urgent };
enum class CallDecision { putThrough, message };
enum class CallStage { greeting, whoWhy, message, ending };

QString callCategoryName(CallCategory category);

// One line of the call's transcript.
struct TranscriptLine {
  bool secretary = false;
  QString text;
};

// Texts noted during a call, each once, in the order they were first added.
class CallTags {
 public:
  void add(const QString& tag) {
    if (!_tags.contains(tag)) _tags.append(tag);
  }
  void remove(const QString& tag) { _tags.removeAll(tag); }
  bool contains(const QString& tag) const { return _tags.contains(tag); }
  const QStringList& list() const { return _tags; }

 private:
  QStringList _tags;
};

struct Classification {
  CallCategory category = CallCategory::unknown;
  double confidence = 0.3;
  QString reason;
};

CallVerdict verdictOf(CallCategory category, bool urgent);
// The caller's accumulated words in the call's language.
Classification classify(const QString& text, const QString& lang);
// True when the caller says their number changed or they call from another phone.
bool contactNumberChanged(const QString& text);
// The owner's topic rules applied to a category: the new category, and the tag to note.
std::pair<CallCategory, std::optional<QString>> applyTopicRules(CallCategory category,
                                                                const QString& text,
                                                                const std::vector<TopicRule>& rules,
                                                                bool callerIsContact);
// Eight lower-case hexadecimal digits from the system's secure random source.
QString newBoundary();

class CallState {
 public:
  CallState(OwnerGender gender, const QString& lang, const std::optional<QString>& note,
            const std::optional<QString>& reference);

  QString lang;
  const QString startLang;
  std::optional<QString> from;
  OwnerGender gender;
  std::optional<QString> note;
  std::optional<QString> reference;
  std::optional<QString> contactName;
  std::optional<QString> unverifiedName;
  std::vector<TopicRule> topicRules;
  CallStage stage = CallStage::greeting;
  std::optional<QString> who;
  std::optional<QString> why;
  CallCategory category = CallCategory::unknown;
  bool urgent = false;
  int strikes = 0;
  int silencePrompts = 0;
  int repeats = 0;
  int automatedTurns = 0;
  CallTags tags;
  std::vector<TranscriptLine> lines;

  CallVerdict verdict() const { return verdictOf(category, urgent); }
  CallDecision decision() const;
  // Everything the caller said, in order, joined by blanks.
  QString callerText() const;
  bool knownCaller() const { return contactName.has_value() || unverifiedName.has_value(); }

  // The classification of a caller turn (already appended to `lines`): moves the
  // category, the urgency, the caller's name and the classification tags. Gives the
  // classification's confidence.
  double classifyTurn(const QString& turn);
};

}  // namespace orlind::app::secretary
