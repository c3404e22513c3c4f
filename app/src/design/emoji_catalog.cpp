#include "design/emoji_catalog.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "design/art_emoji.h"

namespace orlind::app {

namespace {

// One emoji of the generated table: its text, its search words in English and in
// Russian (folded, blank-separated) and its five skin-tone forms, blank-separated, or "".
struct EmojiRow {
  const char* text;
  const char* en;
  const char* ru;
  const char* tones;
};

struct EmojiGroup {
  const char* icon;
  const EmojiRow* items;
  int count;
};

#include "emoji_table.inc"

struct Entry {
  QString text;
  QStringList en;
  QStringList ru;
  QStringList tones;  // light to dark, or none
};

struct Catalogue {
  struct Group {
    QString icon;
    QStringList items;
  };
  std::vector<Entry> entries;  // in the panel's order
  std::vector<Group> groups;
  QHash<QString, int> byText;  // also by the text without presentation selectors
};

QString withoutSelectors(QString s) { return s.remove(QChar(0xFE0F)); }

// Made once, on first use, from the compiled-in table.
const Catalogue& catalogue() {
  static const Catalogue made = [] {
    Catalogue c;
    for (const EmojiGroup& g : kGroups) {
      Catalogue::Group group{QString::fromUtf8(g.icon), {}};
      for (int i = 0; i < g.count; ++i) {
        const EmojiRow& row = g.items[i];
        Entry e{QString::fromUtf8(row.text),
                QString::fromUtf8(row.en).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                QString::fromUtf8(row.ru).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                QString::fromUtf8(row.tones).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
        group.items << e.text;
        const int at = int(c.entries.size());
        c.byText.insert(e.text, at);
        c.byText.insert(withoutSelectors(e.text), at);
        c.entries.push_back(std::move(e));
      }
      c.groups.push_back(std::move(group));
    }
    return c;
  }();
  return made;
}

// A query folded as the table's words are: lower case, "ё" as "е", and every character
// that is neither a letter nor a digit a blank.
QStringList queryWords(const QString& query) {
  QString s = query.toLower();
  s.replace(QChar(0x0451), QChar(0x0435));
  for (QChar& ch : s)
    if (!ch.isLetterOrNumber()) ch = QLatin1Char(' ');
  return s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const Entry* find(const QString& emoji) {
  const Catalogue& c = catalogue();
  auto it = c.byText.constFind(emoji);
  if (it == c.byText.constEnd()) it = c.byText.constFind(withoutSelectors(emoji));
  return it == c.byText.constEnd() ? nullptr : &c.entries[size_t(*it)];
}

}  // namespace

QString emojiLocale(const QString& appLanguage) {
  // The language part of the code; the deprecated codes ("iw", "in", "ji", "jw", "mo"...)
  // map to languages other than these two, so they fall to English as they are.
  const QString language =
      appLanguage.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
  return language == QLatin1String("ru") || language == QLatin1String("uk") ? QStringLiteral("ru")
                                                                            : QStringLiteral("en");
}

QStringList searchEmoji(const QString& query, const QString& locale) {
  const QStringList wanted = queryWords(query);
  if (wanted.isEmpty()) return {};
  const bool russian = locale == QLatin1String("ru");
  QStringList out;
  for (const Entry& e : catalogue().entries) {
    const QStringList& words = russian ? e.ru : e.en;
    const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) {
      return std::any_of(words.begin(), words.end(), [&](const QString& k) { return k.startsWith(w); });
    });
    if (all) out << e.text;
  }
  return out;
}

bool hasSkinTones(const QString& emoji) {
  const Entry* e = find(emoji);
  return e && !e->tones.isEmpty();
}

QString withSkinTone(const QString& emoji, int tone) {
  const Entry* e = find(emoji);
  if (tone < 1 || tone > 5 || !e || e->tones.size() != 5) return emoji;
  return e->tones[tone - 1];
}

int graphemeStartBefore(const QString& text, int pos) {
  pos = std::clamp(pos, 0, int(text.size()));
  if (pos == 0) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(pos);
  const qsizetype before = finder.toPreviousBoundary();
  return before < 0 ? 0 : int(before);
}

QVariantList EmojiCatalog::categories() const {
  QVariantList out;
  for (const Catalogue::Group& g : catalogue().groups) out << QVariantMap{{"icon", g.icon}, {"items", g.items}};
  return out;
}

QString EmojiCatalog::glyphText(const QString& emoji) const { return emojiGlyphText(emoji, {}).text; }

QStringList EmojiCatalog::toneForms(const QString& emoji) const {
  if (!hasSkinTones(emoji)) return {emoji};
  QStringList out{emoji};
  for (int t = 1; t <= 5; ++t) out << withSkinTone(emoji, t);
  return out;
}

}  // namespace orlind::app
