// Finding the catalogue for a locale. Only the language code counts: region and script are
// ignored, so "pt_BR" and "pt_PT" share the Portuguese catalogue.
#pragma once

#include <QList>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

#include "l10n/l10n_error.h"
#include "l10n/l10n_locale.h"

namespace orlind::app {

class L10nBase;

// The 14 language codes in catalogue order ("ar" ... "zh"): the order in which the lookup
// compares codes and the order of the supported locales handed to the root view.
const QStringList& supportedLanguageCodes();

// True when the locale's language code (after the alias mapping) has a catalogue.
bool isSupportedLocale(const L10nLocale& locale);

// A new catalogue for the locale's language; an unsupported language is an error whose
// message names the locale. The typed form is lookupL10n (l10n_catalogue.h).
std::expected<std::shared_ptr<const L10nBase>, L10nError> lookupCatalogue(const L10nLocale& locale);

// For texts made outside any view from a device language: English when the language has no
// catalogue.
std::shared_ptr<const L10nBase> lookupCatalogueOrEnglish(const L10nLocale& locale);

// The interface language: the chosen one when it has a catalogue, else the first of the
// device's preferred languages that has one, else English.
QString resolveInterfaceLanguage(const std::optional<QString>& chosenCode,
                                 const QList<L10nLocale>& devicePreferred);

}  // namespace orlind::app
