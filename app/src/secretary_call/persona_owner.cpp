/*
 * Turns the owner's name into wording that can be spoken in the language of a call, and cleans,
 * compares and extracts names and numbers. A name goes through splitName, then for Russian and
 * Ukrainian through cyrillicName and nameGenitive, for other languages through latinWord and the
 * table of honorifics; ownerSlot adds the preposition a greeting line expects.
 * resolveOwnerReference puts the owner's own wording ahead of that path. On the caller's side,
 * nameOf looks for an introduction anywhere in a text, and nameAnswer falls back to reading a
 * short reply as a bare name. Apart from constant tables there is no shared state.
 */
#include "secretary_call/persona_owner.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "secretary_call/persona_lang.h"
#include "shell/phone_format.h"

namespace orlind::app {

namespace {

// Matches a whole word of two to four characters in U+4E00 to U+9FFF. splitName uses it to cut a
// name written without a blank, ownerReference to decide whether to join one that way again.
const QRegularExpression& hanName() {
  static const QRegularExpression re(u"^[\u4E00-\u9FFF]{2,4}$"_qs);
  return re;
}

// Lower-casing first lets one range cover both cases of the Russian letters; ё, і, ї, є and ґ lie
// outside it and are tested one by one. A single such letter is enough, so a word of mixed script
// counts as Cyrillic.
bool hasCyrillic(const QString& text) {
  for (QChar c : text.toLower()) {
    const char16_t u = c.unicode();
    if ((u >= 0x0430 && u <= 0x044F) || u == 0x0451 || u == 0x0456 || u == 0x0457 || u == 0x0454 ||
        u == 0x0491)
      return true;
  }
  return false;
}

QString upperFirst(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

struct Honorific {
  QString male, female;
};
// Swedish has no row, so ownerReference gives the plain name there; Russian and Ukrainian return
// before the table is read.
const QHash<QString, Honorific>& honorifics() {
  static const QHash<QString, Honorific> rows{
      {u"en"_qs, {u"Mr"_qs, u"Ms"_qs}},          {u"fr"_qs, {u"Monsieur"_qs, u"Madame"_qs}},
      {u"de"_qs, {u"Herr"_qs, u"Frau"_qs}},      {u"es"_qs, {u"señor"_qs, u"señora"_qs}},
      {u"pt"_qs, {u"senhor"_qs, u"senhora"_qs}}, {u"pl"_qs, {u"Pan"_qs, u"Pani"_qs}},
      {u"cs"_qs, {u"Pan"_qs, u"Paní"_qs}},       {u"tr"_qs, {u"Bey"_qs, u"Hanım"_qs}},
      {u"ar"_qs, {u"السيد"_qs, u"السيدة"_qs}},   {u"zh"_qs, {u"先生"_qs, u"女士"_qs}},
      {u"hi"_qs, {u"श्री"_qs, u"श्रीमती"_qs}},
  };
  return rows;
}

// Latin names whose Cyrillic spelling is fixed: (Russian, Ukrainian).
const QHash<QString, std::pair<QString, QString>>& knownLatinNames() {
  // cyrillicName looks here before its test for foreign spellings, which would turn down "john"
  // for its first letter, "thomas" for "th" and "michael" for "ae". Keys must be lower case and
  // without apostrophes, the form the name is brought to first.
  static const QHash<QString, std::pair<QString, QString>> rows{
      {u"michael"_qs, {u"Майкл"_qs, u"Майкл"_qs}},
      {u"andrew"_qs, {u"Эндрю"_qs, u"Ендрю"_qs}},
      {u"jean"_qs, {u"Жан"_qs, u"Жан"_qs}},
      {u"chloe"_qs, {u"Хлоя"_qs, u"Хлоя"_qs}},
      {u"sophie"_qs, {u"Софи"_qs, u"Софі"_qs}},
      {u"anne"_qs, {u"Анна"_qs, u"Анна"_qs}},
      {u"marie"_qs, {u"Мари"_qs, u"Марі"_qs}},
      {u"john"_qs, {u"Джон"_qs, u"Джон"_qs}},
      {u"james"_qs, {u"Джеймс"_qs, u"Джеймс"_qs}},
      {u"mike"_qs, {u"Майк"_qs, u"Майк"_qs}},
      {u"david"_qs, {u"Дэвид"_qs, u"Девід"_qs}},
      {u"peter"_qs, {u"Питер"_qs, u"Пітер"_qs}},
      {u"paul"_qs, {u"Пол"_qs, u"Пол"_qs}},
      {u"george"_qs, {u"Джордж"_qs, u"Джордж"_qs}},
      {u"william"_qs, {u"Уильям"_qs, u"Вільям"_qs}},
      {u"thomas"_qs, {u"Томас"_qs, u"Томас"_qs}},
      {u"mary"_qs, {u"Мэри"_qs, u"Мері"_qs}},
      {u"kate"_qs, {u"Кейт"_qs, u"Кейт"_qs}},
      {u"julia"_qs, {u"Юлия"_qs, u"Юлія"_qs}},
      {u"alexander"_qs, {u"Александр"_qs, u"Олександр"_qs}},
      {u"eugene"_qs, {u"Евгений"_qs, u"Євген"_qs}},
      {u"nicole"_qs, {u"Николь"_qs, u"Ніколь"_qs}},
      {u"brian"_qs, {u"Брайан"_qs, u"Браян"_qs}},
      {u"rachel"_qs, {u"Рейчел"_qs, u"Рейчел"_qs}},
      {u"elijah"_qs, {u"Илайджа"_qs, u"Ілайджа"_qs}},
  };
  return rows;
}

struct Spelling {
  const char* latin;
  const char16_t* ru;
  const char16_t* uk;
};
// Tried in this order: the letter groups before the single letters.
constexpr Spelling kSpelling[] = {
    {"shch", u"щ", u"щ"}, {"sch", u"щ", u"щ"}, {"zh", u"ж", u"ж"}, {"kh", u"х", u"х"},
    {"ch", u"ч", u"ч"},   {"sh", u"ш", u"ш"},  {"ts", u"ц", u"ц"}, {"yu", u"ю", u"ю"},
    {"ya", u"я", u"я"},   {"yo", u"ё", u"йо"}, {"ye", u"е", u"є"}, {"yi", u"ый", u"ї"},
    {"a", u"а", u"а"},    {"b", u"б", u"б"},   {"c", u"к", u"к"},  {"d", u"д", u"д"},
    {"e", u"е", u"е"},    {"f", u"ф", u"ф"},   {"g", u"г", u"г"},  {"h", u"х", u"г"},
    {"i", u"и", u"і"},    {"j", u"й", u"й"},   {"k", u"к", u"к"},  {"l", u"л", u"л"},
    {"m", u"м", u"м"},    {"n", u"н", u"н"},   {"o", u"о", u"о"},  {"p", u"п", u"п"},
    {"r", u"р", u"р"},    {"s", u"с", u"с"},   {"t", u"т", u"т"},  {"u", u"у", u"у"},
    {"v", u"в", u"в"},    {"x", u"кс", u"кс"}, {"z", u"з", u"з"},
};

// Expects lower-case input, which cyrillicName supplies, and walks it from the left: endings
// first, then "lg" and "y", then the table. "olga" gives о, then льг, then а, and "Ольга" once the
// capital is restored.
QString spellCyrillic(const QString& s, bool uk) {
  static const QString vowels = u"aeiou"_qs;
  QString out;
  const qsizetype n = s.size();
  qsizetype i = 0;
  while (i < n) {
    const QStringView rest = QStringView(s).mid(i);
    // Exactly two letters left means the end of the word. "maria" has "мар" written when "ia"
    // remains and ends as "Мария" or "Марія"; letter by letter the Russian ending would come out
    // as "иа".
    if (rest.size() == 2) {
      if (rest == u"ia") {
        out += uk ? u"ія"_qs : u"ия"_qs;
        break;
      }
      if (rest == u"ei") {
        out += u"ей"_qs;
        break;
      }
      if (rest == u"ai") {
        out += u"ай"_qs;
        break;
      }
    }
    // A closing h after a vowel is dropped: "sarah" becomes "Сара". The i > 0 test keeps s[i - 1]
    // inside the string.
    if (rest.size() == 1 && rest[0] == u'h' && i > 0 && vowels.contains(s[i - 1])) break;
    if (rest.startsWith(u"lg")) {
      out += u"льг"_qs;
      i += 2;
      continue;
    }
    // A y with a vowel after it goes on to the table, which has "ya", "yu" and the like but no row
    // for y alone. Any other y is й at the start or after a vowel, ий at the end of a Russian word
    // after a consonant ("dmitry" to "Дмитрий"), and и elsewhere.
    if (rest[0] == u'y' && !(rest.size() > 1 && vowels.contains(rest[1]))) {
      if (i == 0 || u"aeiouy"_qs.contains(s[i - 1]))
        out += u"й"_qs;
      else if (i == n - 1 && !uk)
        out += u"ий"_qs;
      else
        out += u"и"_qs;
      ++i;
      continue;
    }
    bool spelt = false;
    // The first fitting row wins, so a group must stand before its own beginnings: "shch" before
    // "sh" before "s".
    for (const Spelling& row : kSpelling) {
      const QLatin1String latin(row.latin);
      if (rest.startsWith(latin)) {
        out += QString::fromUtf16(uk ? row.uk : row.ru);
        i += latin.size();
        spelt = true;
        break;
      }
    }
    if (!spelt) ++i;  // q, w, digits and the like have no spelling
  }
  if (out.isEmpty()) return s;
  return upperFirst(out);
}

// Letters without a row are copied unchanged. ъ and ь have an empty row and vanish, so "Ольга"
// gives "Olga".
QString latinWord(const QString& word) {
  if (!hasCyrillic(word)) return word;
  static const QHash<QChar, QString> table = [] {
    const std::pair<char16_t, const char*> rows[] = {
        {u'а', "a"},    {u'б', "b"},  {u'в', "v"},  {u'г', "g"},  {u'ґ', "g"},  {u'д', "d"},
        {u'е', "e"},    {u'ё', "yo"}, {u'є', "ye"}, {u'ж', "zh"}, {u'з', "z"},  {u'и', "i"},
        {u'і', "i"},    {u'ї', "yi"}, {u'й', "y"},  {u'к', "k"},  {u'л', "l"},  {u'м', "m"},
        {u'н', "n"},    {u'о', "o"},  {u'п', "p"},  {u'р', "r"},  {u'с', "s"},  {u'т', "t"},
        {u'у', "u"},    {u'ф', "f"},  {u'х', "kh"}, {u'ц', "ts"}, {u'ч', "ch"}, {u'ш', "sh"},
        {u'щ', "shch"}, {u'ъ', ""},   {u'ы', "y"},  {u'ь', ""},   {u'э', "e"},  {u'ю', "yu"},
        {u'я', "ya"}};
    QHash<QChar, QString> t;
    for (const auto& [c, latin] : rows) t.insert(QChar(c), QString::fromLatin1(latin));
    return t;
  }();
  QString out;
  for (QChar c : word) {
    const QChar lower = c.toLower();
    const auto it = table.constFind(lower);
    if (it == table.cend()) {
      out += c;
      continue;
    }
    // Only the first Latin letter of a group takes the capital: Щ becomes "Shch", not "SHCH".
    out += lower != c ? upperFirst(*it) : *it;
  }
  return out;
}

qsizetype codePointCount(const QString& text) {
  return text.toUcs4().size();
}

}  // namespace

OwnerGender ownerGenderOf(const std::optional<QString>& stored) {
  if (stored == u"male"_qs) return OwnerGender::male;
  if (stored == u"female"_qs) return OwnerGender::female;
  return OwnerGender::neutral;
}

QString ownerGenderName(OwnerGender gender) {
  switch (gender) {
    case OwnerGender::male:
      return u"male"_qs;
    case OwnerGender::female:
      return u"female"_qs;
    case OwnerGender::neutral:
      break;
  }
  return u"neutral"_qs;
}

// Words between the first and the last are dropped: "Anna Maria Petrova" gives "Anna" and
// "Petrova". A blank name gives an empty given name and no family name, the pair ownerReference
// tests for.
std::pair<QString, std::optional<QString>> splitName(const QString& name) {
  const QStringList words =
      name.trimmed().split(QRegularExpression(u"\\s+"_qs), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {QString(), std::nullopt};
  if (words.size() == 1) {
    // The first character is taken as the family name: 王小明 splits into 小明 and 王.
    if (hanName().match(words[0]).hasMatch()) return {words[0].mid(1), words[0].left(1)};
    return {words[0], std::nullopt};
  }
  return {words.first(), words.last()};
}

// For "Anna Petrova" as female the result is "Анны" in Russian and "Frau Petrova" in German; as
// neutral it is "Anna" in English and "Anna Petrova" in German. An empty result means that there
// is no name to speak.
QString ownerReference(const QString& name, OwnerGender gender, const QString& lang) {
  const auto [given, family] = splitName(name);
  if (given.isEmpty() && !family) return QString();
  if (lang == u"ru" || lang == u"uk") {
    const QString first = given.isEmpty() ? family.value_or(QString()) : given;
    // The name is looked up as entered because the list of female names is in Latin letters. The
    // flag matters for names ending in a consonant or ь: with it "Рейчел" stays as it is, without
    // it the genitive would be "Рейчела".
    const bool female =
        gender == OwnerGender::female || (gender == OwnerGender::neutral && knownFemaleName(first));
    return nameGenitive(cyrillicName(first, lang), lang, female);
  }
  const QString givenLatin = latinWord(given);
  const std::optional<QString> familyLatin =
      family ? std::optional(latinWord(*family)) : std::nullopt;
  QString full;
  // A Han name is joined family name first and without a blank, the reverse of the order used
  // below.
  if (family && hanName().match(*family + given).hasMatch()) {
    full = *family + given;
  } else {
    QStringList parts;
    if (!givenLatin.isEmpty()) parts << givenLatin;
    if (familyLatin && !familyLatin->isEmpty()) parts << *familyLatin;
    full = parts.join(u' ');
  }
  if (gender == OwnerGender::neutral && lang == u"en")
    return givenLatin.isEmpty() ? full : givenLatin;
  const auto row = honorifics().constFind(lang);
  if (gender == OwnerGender::neutral || row == honorifics().cend()) return full;
  const QString title = gender == OwnerGender::male ? row->male : row->female;
  // The Turkish title follows the given name, as in "Anna Hanım". The other titles go with the
  // family name, so without one the plain name is returned.
  if (lang == u"tr") return givenLatin.isEmpty() ? full : givenLatin + u' ' + title;
  if (!familyLatin) return full;
  if (lang == u"zh") return *familyLatin + title;
  return title + u' ' + *familyLatin;
}

QString resolveOwnerReference(const QString& name, OwnerGender gender, const QString& lang,
                              const std::optional<QString>& reference) {
  // Cleaning comes before the tests, so a reference of blanks or brackets alone counts as absent.
  // Since readability depends on the language, the same stored wording may be used in one language
  // and replaced by ownerReference in another.
  const QString own = cleanOwnerText(reference.value_or(QString()), 60);
  if (!own.isEmpty() && readableIn(own, lang)) return own;
  return ownerReference(name, gender, lang);
}

// The reference must not be empty, or French would yield a bare "de ". Languages without a branch
// take the reference as it is.
QString ownerSlot(const QString& lang, const QString& reference) {
  const QString lower = reference.toLower();
  const auto startsWithAny = [&lower](std::initializer_list<const char16_t*> heads) {
    for (const char16_t* h : heads)
      if (lower.startsWith(QString::fromUtf16(h))) return true;
    return false;
  };
  if (lang == u"fr") {
    // h and y count as vowels here: "Henri" gives "d'Henri", while "Monsieur Dupont" gives "de
    // Monsieur Dupont".
    const bool elides = !lower.isEmpty() && u"aeiouyhàâéèêëîïôûœ"_qs.contains(lower[0]);
    return (elides ? u"d'"_qs : u"de "_qs) + reference;
  }
  if (lang == u"es") {
    // Preposition and article merge, as in "del señor García". The blank that ends the head keeps
    // "señorita" from passing for "señor".
    if (startsWithAny({u"señor ", u"sr. "})) return u"del "_qs + reference;
    if (startsWithAny({u"señora ", u"sra. "})) return u"de la "_qs + reference;
    return u"de "_qs + reference;
  }
  if (lang == u"pt") {
    if (startsWithAny({u"senhor ", u"sr. ", u"dr. "})) return u"do "_qs + reference;
    if (startsWithAny({u"senhora ", u"sra. ", u"dra. "})) return u"da "_qs + reference;
    return u"de "_qs + reference;
  }
  if (lang == u"de") {
    // The title is declined after "von": five characters, the blank included, are cut, and "Herr
    // Weber" becomes "von Herrn Weber".
    if (reference.startsWith(u"Herr ")) return u"von Herrn "_qs + reference.mid(5);
    return u"von "_qs + reference;
  }
  // The Polish and Czech lines begin a sentence with the reference, hence the capital.
  if (lang == u"pl" || lang == u"cs") return upperFirst(reference);
  return reference;
}

// Declines the first word only, by its last letter once the exceptions are ruled out. A word
// without Cyrillic letters comes back unchanged, which lets names that cyrillicName left in Latin
// pass through.
QString nameGenitive(const QString& name, const QString& lang, bool female) {
  const QString word = name.trimmed().split(QRegularExpression(u"\\s+"_qs)).value(0);
  if (word.isEmpty() || !hasCyrillic(word)) return word;
  const bool uk = lang == u"uk";
  static const QHash<QString, QString> ruExceptions{{u"павел"_qs, u"Павла"_qs},
                                                    {u"пётр"_qs, u"Петра"_qs},
                                                    {u"петр"_qs, u"Петра"_qs},
                                                    {u"лев"_qs, u"Льва"_qs},
                                                    {u"любовь"_qs, u"Любови"_qs}};
  static const QHash<QString, QString> ukExceptions{
      {u"лев"_qs, u"Лева"_qs},    {u"любов"_qs, u"Любові"_qs}, {u"павло"_qs, u"Павла"_qs},
      {u"петро"_qs, u"Петра"_qs}, {u"ігор"_qs, u"Ігоря"_qs},   {u"лазар"_qs, u"Лазаря"_qs}};
  const auto& exceptions = uk ? ukExceptions : ruExceptions;
  // The exceptions come first because the endings below would turn "Павел" into "Павела".
  if (const auto it = exceptions.constFind(word.toLower()); it != exceptions.cend()) return *it;
  const QChar last = word.back().toLower();
  const QString stem = word.chopped(1);
  const QChar before = stem.isEmpty() ? QChar() : stem.back().toLower();
  // ь is in this list, so the test must stand before the next one: a female "Николь" stays, where
  // the next line would make it "Николя".
  if (female && u"бвгджзклмнпрстфхцчшщь"_qs.contains(last)) return word;
  if (last == u'й' || last == u'ь') return stem + u'я';
  if (last == u'а') {
    if (!stem.isEmpty() && u"аеёиоуыэюяіїє"_qs.contains(before)) return word;
    // After these consonants Russian writes и, not ы: "Ольга" gives "Ольги", but "Анна" gives
    // "Анны".
    if (stem.isEmpty() || u"гкхжшщч"_qs.contains(before)) return stem + u'и';
    return stem + (uk ? u'и' : u'ы');
  }
  // "Мария" becomes "Марии", and Ukrainian "Марія" becomes "Марії".
  if (last == u'я') return stem + (uk && before == u'і' ? u'ї' : u'и');
  if (last == u'о') return uk ? stem + u'а' : word;
  if (u"еиуюі"_qs.contains(last)) return word;
  return word + u'а';
}

// Gives the name back unchanged when it cannot be spelt by rule: when it holds anything but Latin
// letters, apostrophes and hyphens, or shows a foreign spelling, as "Steve" does with a consonant
// before its final e. The fixed names are looked up between those two tests.
QString cyrillicName(const QString& name, const QString& lang) {
  static const QRegularExpression latinOnly(u"^[A-Za-z'-]+$"_qs);
  static const QRegularExpression foreign(u"w|q|th|ph|ck|ee|oo|ae|ea|oe|ou|ie$|[^aeiouy]e$|^j"_qs);
  if (!latinOnly.match(name).hasMatch()) return name;
  if (name.contains(u'-')) {
    // All parts or none: "Anne-Marie" gives "Анна-Мари", but one part that stays Latin returns the
    // whole name as entered, so that scripts are not mixed.
    QStringList parts;
    for (const QString& part : name.split(u'-', Qt::SkipEmptyParts)) {
      const QString spelt = cyrillicName(part, lang);
      if (spelt == part) return name;
      parts << spelt;
    }
    return parts.join(u'-');
  }
  QString lower = name.toLower();
  lower.remove(u'\'');
  const bool uk = lang == u"uk";
  if (const auto it = knownLatinNames().constFind(lower); it != knownLatinNames().cend())
    return uk ? it->second : it->first;
  // Must come before the foreign test, which would stop at "ph": "sophia" becomes "sofia" and then
  // "София".
  if (lower.endsWith(u"phia")) lower = lower.chopped(4) + u"fia"_qs;
  if (foreign.match(lower).hasMatch()) return name;
  return spellCyrillic(lower, uk);
}

bool knownFemaleName(const QString& name) {
  static const QStringList names{u"rachel"_qs, u"ingrid"_qs, u"nicole"_qs, u"carmen"_qs,
                                 u"ruth"_qs,   u"esther"_qs, u"miriam"_qs};
  const QString first = name.trimmed()
                            .split(QRegularExpression(u"[\\s-]+"_qs), Qt::SkipEmptyParts)
                            .value(0)
                            .toLower();
  return names.contains(first);
}

QString cleanOwnerText(const QString& text, int max) {
  QString t;
  t.reserve(text.size());
  for (QChar c : text) {
    // A blank takes the place of a dropped character so that the words around it do not run
    // together.
    const char16_t u = c.unicode();
    if (u <= 0x1F || u == 0x7F || u == 0x2028 || u == 0x2029 || u == u'[' || u == u']' ||
        u == u'{' || u == u'}')
      t += u' ';
    else if (u == u'<')
      t += u'‹';
    else if (u == u'>')
      t += u'›';
    else
      t += c;
  }
  // Folding comes after the replacements, which can leave runs of blanks, and before the count, so
  // that those do not use up the limit.
  t = t.simplified();
  if (codePointCount(t) > max) {
    // Cutting by code points keeps surrogate pairs whole. A negative limit counts as zero, and the
    // trim removes a blank left at the cut.
    const QList<uint> points = t.toUcs4().mid(0, std::max(max, 0));
    t = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size())
            .trimmed();
  }
  return t;
}

QString cleanContactName(const QString& name) {
  // Three digits or more, with blanks, brackets, dots or hyphens between them, form a run: "Ivan
  // 044 123" becomes "Ivan", while "Room 12" keeps its number.
  static const QRegularExpression digitRun(u"(?:\\d[\\s().-]*){3,}"_qs,
                                           QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression letter(u"\\p{L}"_qs,
                                         QRegularExpression::UseUnicodePropertiesOption);
  QString t = cleanOwnerText(name, 60);
  t.remove(digitRun);
  t = t.trimmed();
  return letter.match(t).hasMatch() ? t : QString();
}

bool samePhone(const QString& a, const QString& b) {
  const QString x = phoneDigits(a), y = phoneDigits(b);
  if (x.size() < 7 || y.size() < 7) return false;
  if (x == y) return true;
  // 12025550123 and 2025550123 agree in their last ten digits and match. Numbers of seven to nine
  // digits must be equal in full.
  return x.size() >= 10 && y.size() >= 10 && x.right(10) == y.right(10);
}

namespace {

// Words that follow an introduction or answer a question without being a name.
const QStringList& notNames() {
  static const QStringList words{
      u"the"_qs,    u"a"_qs,       u"an"_qs,    u"calling"_qs, u"about"_qs, u"regarding"_qs,
      u"not"_qs,    u"just"_qs,    u"here"_qs,  u"sorry"_qs,   u"fine"_qs,  u"ok"_qs,
      u"okay"_qs,   u"very"_qs,    u"from"_qs,  u"and"_qs,     u"but"_qs,   u"i"_qs,
      u"me"_qs,     u"you"_qs,     u"it"_qs,    u"is"_qs,      u"yes"_qs,   u"no"_qs,
      u"yeah"_qs,   u"hello"_qs,   u"hi"_qs,    u"hey"_qs,     u"um"_qs,    u"uh"_qs,
      u"er"_qs,     u"well"_qs,    u"what"_qs,  u"who"_qs,     u"why"_qs,   u"nobody"_qs,
      u"someone"_qs, u"thanks"_qs, u"thank"_qs, u"please"_qs,  u"that"_qs,  u"this"_qs,
      u"there"_qs,  u"your"_qs,    u"my"_qs,    u"need"_qs,    u"want"_qs,  u"bank"_qs,
      u"по"_qs,     u"из"_qs,      u"от"_qs,    u"насчет"_qs,  u"насчёт"_qs, u"срочно"_qs,
      u"важно"_qs,  u"банк"_qs,    u"я"_qs,     u"ваш"_qs,     u"да"_qs,    u"нет"_qs,
      u"алло"_qs,   u"так"_qs,     u"і"_qs,     u"и"_qs,       u"ні"_qs};
  return words;
}

// A name the recogniser gave in lower case is written as a name.
QString asName(const QStringList& words) {
  QStringList out;
  for (const QString& w : words)
    out << (w == w.toLower() ? w.left(1).toUpper() + w.mid(1) : w);
  return out.join(u' ');
}

QStringList wordsOf(const QString& text) {
  // Apostrophes and hyphens do not split, so "it's" stays one word, as the leads in nameAnswer
  // expect.
  static const QRegularExpression blanks(u"[\\s,.!?;:…]+"_qs,
                                         QRegularExpression::UseUnicodePropertiesOption);
  return text.split(blanks, Qt::SkipEmptyParts);
}

}  // namespace

std::optional<QString> nameOf(const QString& text) {
  // The phrases must start a word: "в конце Иван" holds no introduction. "My name is" says
  // a name follows whatever its case (the recogniser writes lower case); after "this is"
  // only a capitalised word is taken for one.
  static const QString nameGroup = u"(\\p{L}[\\p{L}'’-]+(?:\\s+\\p{L}[\\p{L}'’-]+)?)"_qs;
  static const auto options =
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
  static const struct {
    QRegularExpression re;
    bool anyCase;
  } patterns[] = {
      {QRegularExpression(u"(?<!\\p{L})(?:my name is|my name's|the name is)\\s+"_qs + nameGroup,
                          options),
       true},
      {QRegularExpression(u"(?<!\\p{L})(?:меня зовут|моё имя|мое имя|мене звати)\\s+"_qs + nameGroup,
                          options),
       true},
      {QRegularExpression(u"(?<!\\p{L})(?:this is|it.?s)\\s+"_qs + nameGroup, options), false},
      {QRegularExpression(u"(?<!\\p{L})(?:це|это)\\s+"_qs + nameGroup, options), false},
  };
  // The order of the patterns is their rank: "my name is" late in the text wins over an earlier
  // "this is". Within one pattern a match without a name does not end the search: "this is urgent,
  // this is Anna" gives "Anna".
  for (const auto& [re, anyCase] : patterns) {
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      QStringList taken;
      for (const QString& w :
           m.captured(1).trimmed().split(QRegularExpression(u"\\s+"_qs), Qt::SkipEmptyParts)) {
        const QChar first = w.front();
        // The patterns ignore case, so capitals are checked here. In "this is Anna calling" the
        // pattern takes two words, and the lower-case second one ends the loop with "Anna" kept.
        if (!first.isLetter() || (!anyCase && first.toLower() == first)) break;
        if (!taken.isEmpty() && notNames().contains(w.toLower())) break;
        taken << w;
      }
      // "My name is not important" is passed over because its first word is in the list.
      if (taken.isEmpty() || notNames().contains(taken.first().toLower())) continue;
      return asName(taken);
    }
  }
  return std::nullopt;
}

std::optional<QString> nameAnswer(const QString& text) {
  if (const auto named = nameOf(text)) return named;
  const QStringList said = wordsOf(text);
  // This list mirrors said in lower case, index for index, so the bounds found on it also cut the
  // text with its own capitals.
  QStringList words;
  for (const QString& w : said) words << w.toLower();
  static const QList<QStringList> leads{
      {u"it's"_qs},       {u"its"_qs},       {u"it"_qs, u"is"_qs}, {u"this"_qs, u"is"_qs},
      {u"i'm"_qs},        {u"im"_qs},        {u"i"_qs, u"am"_qs},  {u"это"_qs},
      {u"я"_qs},          {u"це"_qs},        {u"меня"_qs, u"зовут"_qs},
      {u"мене"_qs, u"звати"_qs}};
  qsizetype from = 0, to = words.size();
  for (const QStringList& lead : leads) {
    if (words.size() > lead.size() && words.mid(0, lead.size()) == lead) {
      from = lead.size();
      break;
    }
  }
  static const QStringList tails{u"here"_qs, u"speaking"_qs, u"calling"_qs};
  // For "it's anna here" from is 1 and to drops from 3 to 2, which leaves "anna". The last
  // remaining word is not taken for a tail.
  if (to - from > 1 && tails.contains(words[to - 1])) --to;
  if (to - from < 1 || to - from > 2) return std::nullopt;
  for (qsizetype i = from; i < to; ++i) {
    const QString& w = words[i];
    // One unfit word refuses the whole answer: "yes anna" gives no name, and neither does a single
    // letter.
    if (notNames().contains(w) || w.size() < 2) return std::nullopt;
    for (const QChar c : w)
      if (!c.isLetter() && c != u'\'' && c != u'’' && c != u'-') return std::nullopt;
  }
  return asName(said.mid(from, to - from));
}

}  // namespace orlind::app
