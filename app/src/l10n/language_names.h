// The settings' language picker: the languages in the order it offers them, each under its
// own name. These names are fixed texts, the same in every interface language, and not part
// of the catalogue; the picker's first entry, "System language", is (languageSystem).
#pragma once

#include <QString>
#include <QStringList>

namespace orlind::app {

// en, zh, hi, es, ar, fr, pt, ru, de, tr, uk, pl, sv, cs.
const QStringList& languagePickerCodes();

// The language's name in itself ("Deutsch", "Українська"), or an empty text for a code
// without a catalogue.
QString languageNativeName(const QString& code);

}  // namespace orlind::app
