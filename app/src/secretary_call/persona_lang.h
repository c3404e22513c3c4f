#pragma once

// Which of the secretary's languages a caller speaks: writing scripts, word and letter
// scores of the Latin-script languages, spoken requests for another language, the fit
// of a text to a language, and the language of a SIM's mobile country code. Every
// routine is a pure function of its arguments.

#include <QString>
#include <QStringList>
#include <optional>

namespace orlind::app {

// "ru", "uk", "en", "de", "fr", "es", "pt", "pl", "cs", "sv", "tr", "ar", "zh", "hi".
const QStringList& secretaryLanguages();
bool isSecretaryLanguage(const QString& code);
// The language's own name; a code outside the table is shown as itself.
QString secretaryLanguageName(const QString& code);

// "cyrillic", "latin", "arabic", "devanagari" or "han".
QString scriptOfLang(const QString& lang);
// The script with the most letters in `text` (a Han character weighs three letters),
// the earlier of cyrillic, latin, arabic, devanagari, han on a tie; none without letters.
std::optional<QString> scriptOfText(const QString& text);

// Lower-cased words: pieces between runs of anything that is neither a letter nor a mark.
QStringList secretaryWords(const QString& text);

// More than 70 % of the letters in the language's script, and at least six of them for
// Latin (three for the others).
bool clearlyInScript(const QString& text, const QString& lang);
// More than 70 % of the letters in the language's script.
bool looksLikeScript(const QString& text, const QString& lang);
// The script test, and for a Latin text of four words or more some word or letter of
// the language.
bool looksLike(const QString& text, const QString& lang);
// 0.0 to 1.0: the share of the words that are common words of the language.
double langFit(const QString& text, const QString& lang);
// True when the text can be read aloud by a voice of the language.
bool readableIn(const QString& text, const QString& lang);

// A language the caller asks for ("can you speak English"), other than `current`.
std::optional<QString> requestedLang(const QString& text, const QString& current);
// The language the caller speaks; `current` when nothing speaks for another one.
QString detectLang(const QString& text, const QString& current);

// The language to greet a caller in: the number's prefix decides between Russian and
// Ukrainian, every other base language stays.
QString greetingLangFor(const std::optional<QString>& number, const QString& base);
std::optional<QString> langOfMcc(const QString& mccMnc);
QString chooseSecretaryLang(const QString& appLang, const QString& simMccMnc);
QString secretaryLangOf(const QString& code);

}  // namespace orlind::app
