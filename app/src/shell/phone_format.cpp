/*
 * Turns phone numbers into display text and reads their digits or country back, leaving parsing
 * and grouping to libphonenumber. Formatting and country lookup share one parser that assumes no
 * region, so the number must carry its own calling code.
 */
#include "shell/phone_format.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QRegularExpression>
#include <string>

#include "shell/phone_rules.h"

namespace orlind::app {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& util() { return *PhoneNumberUtil::GetInstance(); }

// "ZZ" is libphonenumber's unknown region: "+49301234567" parses, while "0301234567" gives none
// because nothing tells its country.
std::optional<PhoneNumber> parseInternational(const QString& text) {
  PhoneNumber number;
  if (util().Parse(text.toStdString(), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

QString phoneDigits(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

QString formatPhone(const QString& phone) {
  const auto number = parseInternational(phone);
  // This tests the length, not whether the number is in use.
  if (!number || util().IsPossibleNumberWithReason(*number) != PhoneNumberUtil::IS_POSSIBLE) {
    return phone;
  }
  std::string formatted;
  util().Format(*number, PhoneNumberUtil::INTERNATIONAL, &formatted);
  return QString::fromStdString(formatted);
}

QString bidiPhone(bool rightToLeft, const QString& text) {
  if (!rightToLeft) return text;
  // The first character after an optional "+" must be a digit or "•", so "(030) 123" comes back
  // unwrapped. The trimmed text is only tested; the original, blanks included, is what gets
  // wrapped.
  static const QRegularExpression phoneLike(QString::fromUtf8(R"(^\+?[0-9•][0-9• ()\-.]*$)"));
  if (!phoneLike.match(text.trimmed()).hasMatch()) return text;
  return QChar(0x2066) + text + QChar(0x2069);
}

std::optional<QString> toE164(const QString& text, const std::optional<QString>& region) {
  return onboarding::toE164(text, region);
}

std::optional<QString> countryOfPhone(const std::optional<QString>& phone) {
  if (!phone || phone->isEmpty()) return std::nullopt;
  const auto number = parseInternational(*phone);
  if (!number) return std::nullopt;
  std::string region;
  util().GetRegionCodeForNumber(*number, &region);
  // libphonenumber answers "ZZ" for a number that parses but fits no region.
  if (region.empty() || region == "ZZ") return std::nullopt;
  return QString::fromStdString(region);
}

}  // namespace orlind::app
