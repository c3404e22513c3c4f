#pragma once

// The emoji the panel offers, by category, with their names and search words in
// English and in Russian, and the skin-tone forms of the emoji that have them.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace orlind::app {

// The language of the emoji names and search words for an app language code
// ("uk", "de-AT", "ru_RU"...): "ru" for Russian and Ukrainian, "en" for every other.
QString emojiLocale(const QString& appLanguage);

// The emoji whose search words (in `locale`, as `emojiLocale` gives) start with every word
// of `query`, case and "ё"/"е" aside, in the panel's order; none for a blank query.
QStringList searchEmoji(const QString& query, const QString& locale);

// Whether the emoji comes in skin tones.
bool hasSkinTones(const QString& emoji);
// The emoji in skin tone 1 to 5 (light to dark); 0, an emoji without tones or a
// tone out of range gives the emoji unchanged.
QString withSkinTone(const QString& emoji, int tone);

// Where the grapheme before `pos` in `text` starts (0 at the start; `pos` is clamped).
int graphemeStartBefore(const QString& text, int pos);

// The panel's door to the catalogue.
class EmojiCatalog : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // The categories after the used emoji, in the bar's order: {icon, items}.
  Q_INVOKABLE QVariantList categories() const;
  Q_INVOKABLE QStringList search(const QString& query, const QString& appLanguage) const {
    return searchEmoji(query, emojiLocale(appLanguage));
  }
  Q_INVOKABLE bool hasTones(const QString& emoji) const { return hasSkinTones(emoji); }
  // The text that draws the emoji whole in the emoji font ("OrlindFlags"): emojiGlyphText's.
  Q_INVOKABLE QString glyphText(const QString& emoji) const;
  // The emoji and its five tones, for the tone chooser.
  Q_INVOKABLE QStringList toneForms(const QString& emoji) const;
  Q_INVOKABLE int graphemeBefore(const QString& text, int pos) const {
    return graphemeStartBefore(text, pos);
  }
};

}  // namespace orlind::app
