#include "l10n/l10n_lookup.h"

#include "l10n/l10n_base.h"
#include "l10n/l10n_tables.h"

namespace orlind::app {
namespace {

int languageIndex(const QString& code) {
  const QStringList& codes = supportedLanguageCodes();
  for (qsizetype i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<int>(i);
  return -1;
}

}  // namespace

const QStringList& supportedLanguageCodes() {
  static const QStringList codes = {"ar", "cs", "de", "en", "es", "fr", "hi",
                                    "pl", "pt", "ru", "sv", "tr", "uk", "zh"};
  return codes;
}

bool isSupportedLocale(const L10nLocale& locale) {
  return languageIndex(locale.languageCode()) >= 0;
}

std::expected<std::shared_ptr<const L10nBase>, L10nError> lookupCatalogue(
    const L10nLocale& locale) {
  const int index = languageIndex(locale.languageCode());
  if (index < 0 || index >= l10n_detail::kLanguageCount)
    return std::unexpected(L10nError{
        L10nError::Kind::UnsupportedLocale,
        QStringLiteral("L10n.delegate failed to load unsupported locale \"%1\". This is likely "
                       "an issue with the localizations generation tool. Please report it with "
                       "a reproducible sample app and the catalogue generator's configuration.")
            .arg(locale.toString())});
  return l10n_detail::makeCatalogue(index);
}

std::shared_ptr<const L10nBase> lookupCatalogueOrEnglish(const L10nLocale& locale) {
  auto found = lookupCatalogue(locale);
  if (found) return *found;
  return *lookupCatalogue(L10nLocale(QStringLiteral("en")));
}

QString resolveInterfaceLanguage(const std::optional<QString>& chosenCode,
                                 const QList<L10nLocale>& devicePreferred) {
  // A stored choice that has no catalogue (an old or edited setting) follows the device.
  if (chosenCode && isSupportedLocale(L10nLocale::fromTag(*chosenCode)))
    return L10nLocale::fromTag(*chosenCode).languageCode();
  for (const L10nLocale& locale : devicePreferred)
    if (isSupportedLocale(locale)) return locale.languageCode();
  // English, as notifications fall back: the first code of the list would give a
  // right-to-left interface to anyone whose language is missing.
  return QStringLiteral("en");
}

}  // namespace orlind::app
