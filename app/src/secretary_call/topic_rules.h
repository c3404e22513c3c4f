#pragma once

// The owner's topic rules: calls about a topic are important, are not spam, or are
// spam. A rule's topic is cleaned text; a caller's words touch it when every topic word
// is found among them, allowing the usual Russian, Ukrainian and English endings.
// The list is kept in the preference "secretary_topic_rules" + profile suffix.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

enum class TopicRuleKind { Important, NotSpam, Spam };

QString topicRuleKindName(TopicRuleKind kind);
std::optional<TopicRuleKind> topicRuleKindFromName(const QString& name);

struct TopicRule {
  QString t;  // cleaned topic, never empty
  TopicRuleKind k = TopicRuleKind::Important;
  std::optional<QString> s;  // the owner's own wording, for replies
  // The wording is not part of a rule's identity.
  bool operator==(const TopicRule& o) const { return t == o.t && k == o.k; }
};

inline constexpr int kTopicRulesMax = 30;
inline constexpr int kTopicMaxCodePoints = 40;

// Letters, digits and - . + # & ' are kept; every run of anything else becomes one
// blank, with none at either end; at most 40 code points.
QString cleanTopic(const QString& text);
// True when every word of the cleaned topic is found among the letter-and-digit
// tokens of `text`.
bool topicMatches(const QString& topic, const QString& text);

// True when the text asks the listener to pay or transfer money ("оплатите", "на карту",
// "pay the", "wire", "gift cards").
bool hasPaymentCue(const QString& text);

QString encodeTopicRules(const std::vector<TopicRule>& rules);
// Never fails: unreadable text gives no rules, unreadable elements are skipped.
std::vector<TopicRule> decodeTopicRules(const std::optional<QString>& text);

QString topicRulesPreferenceKey();

class SecretaryTopicRulesNotifier : public QObject {
  Q_OBJECT
 public:
  explicit SecretaryTopicRulesNotifier(std::shared_ptr<SharedPreferences> prefs,
                                       QObject* parent = nullptr);

  const std::vector<TopicRule>& rules() const { return _rules; }

  // Stores a rule, replacing one of the same topic (whatever its kind) and moving it to
  // the end. False for a topic that cleans to nothing, or a new topic while 30 are kept.
  bool put(const QString& topic, TopicRuleKind kind, const std::optional<QString>& wording);
  // The rule of that topic, else the first whose words match it either way.
  std::optional<TopicRule> find(const QString& topic) const;
  // Removes the rule `find` gives for that topic.
  std::optional<TopicRule> remove(const QString& topic);
  void clear();

 signals:
  void rulesChanged();

 private:
  void save(std::vector<TopicRule> rules);

  std::shared_ptr<SharedPreferences> _prefs;
  std::vector<TopicRule> _rules;
};

extern const Provider<SecretaryTopicRulesNotifier> secretaryTopicRulesProvider;

}  // namespace orlind::app
