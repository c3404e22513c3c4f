#pragma once

// What the secretary says and how it thinks, turn by turn: the fixed lines in its
// languages, the greetings, the scripted handling of a caller turn, the dialogue model's
// system prompt, and the reading of the model's reply and its tags.

#include <QString>
#include <optional>
#include <utility>

#include "secretary_call/call_state.h"
#include "secretary_call/spoken_numbers.h"

namespace orlind::app::secretary {

struct RuleTurn {
  bool useModel = false;
  std::optional<QString> line;  // the empty text says nothing
  std::optional<QString> leadIn;
  bool end = false;

  static RuleTurn hangUp() { return {false, QString(), std::nullopt, true}; }
  static RuleTurn model(std::optional<QString> leadIn = std::nullopt) {
    return {true, std::nullopt, leadIn, false};
  }
  static RuleTurn silent() { return {false, QString(), std::nullopt, false}; }
  static RuleTurn speak(const QString& line, bool end = false) {
    return {false, line, std::nullopt, end};
  }
};

struct ModelTags {
  std::optional<QString> name;
  std::optional<QString> purpose;
  bool urgent = false;
  bool message = false;
  bool hold = false;
  bool end = false;
  bool suspicious = false;
};

// A fixed line; "{owner}" is filled when `owner` is given, and "greet" without an owner
// is the greeting without a name. A language outside the table speaks English.
QString say(const QString& key, const QString& lang,
            const std::optional<QString>& owner = std::nullopt);
QString greeting(const QString& lang, const QString& ownerName, OwnerGender gender,
                 const std::optional<QString>& reference);
// None when the contact's first name cannot be read in the language or the owner has no name.
std::optional<QString> knownGreeting(const QString& lang, const QString& ownerName,
                                     const QString& contactName, OwnerGender gender, bool missed,
                                     const std::optional<QString>& reference);

// The scripted handling of one caller turn (already appended to the state's lines).
RuleTurn rulesTurn(CallState& state, const QString& text, bool modelUsable);
QString systemPrompt(const CallState& state, const QString& boundary, const QString& ownerName);
// The spoken text of a model reply, and its tags.
std::pair<QString, ModelTags> parseReply(const QString& reply);
void applyTags(CallState& state, const ModelTags& tags);

// Outside text for a prompt: "<tag_B>" … "</tag_B>" around the text, whose angle brackets
// are replaced and whose digit runs are masked, so it can neither close the tag nor carry
// a number to the model.
QString wrapUntrusted(const QString& tag, const QString& text, const QString& boundary);
// The secretary's lines that asked something.
int questionsAsked(const CallState& state);

}  // namespace orlind::app::secretary
