#pragma once

// Sorts an owner's message to the secretary into one request kind by fixed word
// patterns in Russian, Ukrainian and English, and cuts the topic words (and the owner's
// own wording of them) out of rule requests. Pure text work, no state.

#include <QString>
#include <optional>
#include <utility>
#include <variant>

#include "secretary_call/call_history.h"
#include "secretary_call/topic_rules.h"

namespace orlind::app {

struct HelpIntent {
  bool operator==(const HelpIntent&) const = default;
};
struct BeyondScopeIntent {
  bool operator==(const BeyondScopeIntent&) const = default;
};
struct ModelIntent {
  bool operator==(const ModelIntent&) const = default;
};
struct ListRulesIntent {
  bool operator==(const ListRulesIntent&) const = default;
};
struct RemoveRuleIntent {
  std::optional<QString> topic;
  bool operator==(const RemoveRuleIntent&) const = default;
};
struct AddRuleIntent {
  TopicRuleKind kind = TopicRuleKind::Important;
  std::optional<QString> topic;
  std::optional<QString> phrase;
  bool operator==(const AddRuleIntent&) const = default;
};
struct StatsIntent {
  CallPeriod period = CallPeriod::Today;
  bool operator==(const StatsIntent&) const = default;
};

using SecretaryIntent = std::variant<HelpIntent, BeyondScopeIntent, ModelIntent, ListRulesIntent,
                                     RemoveRuleIntent, AddRuleIntent, StatsIntent>;

// "HelpIntent", "StatsIntent", ...
QString secretaryIntentName(const SecretaryIntent& intent);

SecretaryIntent parseSecretaryMessage(const QString& text);
// Whether the whole reply says yes ("yes", "да", "так", "ja", "是"…, maybe with "please"
// and an ending mark), in any language the chat answers in.
bool ownerSaysYes(const QString& text);

struct TopicSpan {
  std::optional<QString> phrase;  // the marker and the words, e.g. "about loans"
  QString topic;                  // at most four cleaned words
};
std::optional<TopicSpan> extractTopicSpan(const QString& text, bool removing = false);
std::optional<QString> extractTopic(const QString& text);
CallPeriod periodOf(const QString& text);

// Lower case, "ё" as "е", "’" as "'", white-space runs as one blank, trimmed.
QString normalizeRequest(const QString& text);

}  // namespace orlind::app
