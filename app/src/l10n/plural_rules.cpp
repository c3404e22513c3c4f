#include "l10n/plural_rules.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orlind::app {
namespace {

// PluralRules objects are immutable once made; one per locale name, kept for the process.
const icu::PluralRules* rulesFor(const QString& localeName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  const std::string name = localeName.toStdString();
  std::lock_guard lock(mutex);
  auto it = cache.find(name);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status)) rules.reset();
    it = cache.emplace(name, std::move(rules)).first;
  }
  return it->second.get();
}

}  // namespace

PluralCategory cldrPluralCategory(const QString& localeName, qint64 n) {
  const icu::PluralRules* rules = rulesFor(localeName);
  if (!rules) return PluralCategory::Other;
  icu::UnicodeString keyword;
  if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
    keyword = rules->select(static_cast<int32_t>(n));
  else
    keyword = rules->select(static_cast<double>(n));  // exact for every count a screen shows
  if (keyword == u"zero") return PluralCategory::Zero;
  if (keyword == u"one") return PluralCategory::One;
  if (keyword == u"two") return PluralCategory::Two;
  if (keyword == u"few") return PluralCategory::Few;
  if (keyword == u"many") return PluralCategory::Many;
  return PluralCategory::Other;
}

QString pluralCategoryName(PluralCategory category) {
  switch (category) {
    case PluralCategory::Zero:
      return QStringLiteral("zero");
    case PluralCategory::One:
      return QStringLiteral("one");
    case PluralCategory::Two:
      return QStringLiteral("two");
    case PluralCategory::Few:
      return QStringLiteral("few");
    case PluralCategory::Many:
      return QStringLiteral("many");
    case PluralCategory::Other:
      break;
  }
  return QStringLiteral("other");
}

const char* selectPluralForm(const l10n_detail::PluralForms& forms, const QString& localeName,
                             qint64 n) {
  if (n == 0 && forms.zero) return forms.zero;
  if (n == 1 && forms.one) return forms.one;
  if (n == 2 && forms.two) return forms.two;
  const char* chosen = nullptr;
  switch (cldrPluralCategory(localeName, n)) {
    case PluralCategory::Zero:
      chosen = forms.zero;
      break;
    case PluralCategory::One:
      chosen = forms.one;
      break;
    case PluralCategory::Two:
      chosen = forms.two ? forms.two : forms.few;
      break;
    case PluralCategory::Few:
      chosen = forms.few;
      break;
    case PluralCategory::Many:
      chosen = forms.many;
      break;
    case PluralCategory::Other:
      break;
  }
  return chosen ? chosen : forms.other;
}

}  // namespace orlind::app
