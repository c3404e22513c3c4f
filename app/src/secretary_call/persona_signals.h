#pragma once

// The secretary's cues in a piece of caller speech: sales pitches, loan offers, bank or
// police claims, threats, requests for money or codes, emergencies, family, business,
// recordings and phone menus, insults, attempts to change the secretary's instructions,
// requests for the owner's private data, goodbyes, and a self-introduced name.

#include <QString>
#include <optional>

namespace orlind::app {

struct Signals {
  Signals(const QString& text, const QString& lang);

  bool injection = false;
  bool privateData = false;
  bool money = false;
  bool threat = false;
  bool authority = false;
  bool sales = false;
  bool urgent = false;
  bool family = false;
  bool business = false;
  bool askHuman = false;
  bool insult = false;
  bool goodbye = false;
  bool asksInfo = false;
  std::optional<QString> name;
  bool lending = false;
  bool financeOffer = false;
  bool offer = false;
  bool aimed = false;
  bool firstPerson = false;
  bool familySelf = false;
  bool bankCall = false;
  bool govMoney = false;
  bool pitch = false;
  bool automated = false;
  bool pressLine = false;
};

// The cue words of the languages beyond Russian, Ukrainian and English, by key:
// "urgent", "authority", "threat", "money", "family", "sales", "business".
bool langWords(const QString& lang, const QString& key, const QString& text);

bool automatedIn(const QString& text);
bool pitchIn(const QString& text, const QString& lang);
bool govMoneyIn(const QString& text, const QString& lang);
bool bankCallIn(const QString& text, const QString& lang);

}  // namespace orlind::app
