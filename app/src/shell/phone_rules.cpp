/*
 * Reads typed phone numbers and finds a region to read them in, using libphonenumber's metadata. A
 * national number is parsed only after the strict form has failed, and its formatted result goes
 * through the same strict check, so both paths return one shape. Region codes are checked against
 * the library's own list.
 */
#include "shell/phone_rules.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QRegularExpression>
#include <set>
#include <string>

namespace orlind::app::onboarding {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& util() {
  return *PhoneNumberUtil::GetInstance();
}

// The list is built once, on first use. Its codes are upper case and the lookup is exact, so "de"
// is not found; callers pass upper case.
bool isRegion(const QString& code) {
  static const std::set<std::string> regions = [] {
    std::set<std::string> all;
    util().GetSupportedRegions(&all);
    return all;
  }();
  return regions.count(code.toStdString()) != 0;
}

// The comparison is exact too, so the country must already be upper case: "DD" becomes "DE", and a
// code not in the table passes through.
QString replaceRetired(const QString& country) {
  static const std::pair<const char*, const char*> retired[] = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
  for (const auto& [old, now] : retired) {
    if (country == old) return now;
  }
  return country;
}

}  // namespace

std::optional<QString> normalizePhone(const QString& text) {
  static const QRegularExpression separators(R"([\s\-.()])");
  static const QRegularExpression e164(R"(^\+[1-9][0-9]{7,14}$)");
  QString s = text;
  // Separators go before the "00" test, so "0049 (30) 123-4567" becomes "0049301234567" and then
  // "+49301234567", 11 digits. A zero straight after the "+" fails the pattern.
  s.remove(separators);
  if (s.startsWith("00")) s.replace(0, 2, "+");
  if (!e164.match(s).hasMatch()) return std::nullopt;
  return s;
}

std::optional<QString> toE164(const QString& text, const std::optional<QString>& region) {
  if (auto strict = normalizePhone(text)) return strict;
  if (!region || !isRegion(*region)) return std::nullopt;
  QString digits;
  for (const QChar c : text) {
    if (c.isDigit() && c.unicode() < 128)
      digits += c;
    else if (c == '+')
      digits += c;
  }
  // "+" was kept above so that it can be seen here: a leading one marks an international number,
  // which the strict form has already refused, and it must not be read as a national one.
  if (digits.isEmpty() || digits.startsWith('+')) return std::nullopt;
  PhoneNumber number;
  if (util().Parse(digits.toStdString(), region->toStdString(), &number) !=
      PhoneNumberUtil::NO_PARSING_ERROR) {
    return std::nullopt;
  }
  if (util().IsPossibleNumberWithReason(number) != PhoneNumberUtil::IS_POSSIBLE) {
    return std::nullopt;
  }
  std::string formatted;
  util().Format(number, PhoneNumberUtil::E164, &formatted);
  // A length possible in the region can still be under 8 digits with the calling code; the strict
  // check turns such a number into none.
  return normalizePhone(QString::fromStdString(formatted));
}

std::optional<QString> regionFromLocales(const QStringList& localeTags) {
  bool ukrainian = false;
  for (const QString& tag : localeTags) {
    const QStringList parts = QString(tag).replace('_', '-').split('-', Qt::SkipEmptyParts);
    if (parts.isEmpty()) continue;
    if (parts[0].toLower() == "uk") ukrainian = true;
    // language[-script][-country]: the country follows the language and an optional script.
    QString country;
    // In "zh-Hant-TW" the four-letter script is skipped and "TW" is taken. In "es-419" the part
    // found is "419", which fails the two-letter test below, so the next locale is tried.
    for (qsizetype i = 1; i < parts.size() && i <= 2; ++i) {
      if (parts[i].size() == 4) continue;
      country = parts[i];
      break;
    }
    country = replaceRetired(country.toUpper());
    if (country.size() == 2 && isRegion(country)) return country;
  }
  // Reached only when no locale gave a region: "uk" followed by "en-US" returns "US", while "uk"
  // alone returns "UA".
  if (ukrainian) return QString("UA");
  return std::nullopt;
}

std::optional<QString> dialCodeOf(const QString& region) {
  if (!isRegion(region)) return std::nullopt;
  const int code = util().GetCountryCodeForRegion(region.toStdString());
  if (code <= 0) return std::nullopt;
  return "+" + QString::number(code);
}

}  // namespace orlind::app::onboarding
