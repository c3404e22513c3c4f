#include "secretary_call/spoken_numbers.h"

#include <QHash>
#include <initializer_list>
#include <optional>

namespace orlind::app::secretary {
namespace {

// What a number word is; `digits` below says how many digits it stands for.
enum class Kind {
  unit,        // "seven": one digit
  teen,        // "twelve", "dreiundzwanzig": two digits, complete
  tens,        // "forty": two digits, and a unit after it completes it
  hundreds,    // "девятьсот": three digits, and a tens, teen or unit after it completes it
  multiplier,  // "hundred": three digits alone, two more after a unit ("five hundred")
  repeat,      // "double", "triple": the next word counts two or three times
  connector,   // "y", "e": joins two number words and counts nothing
};

struct NumberWord {
  Kind kind = Kind::unit;
  // Common words of another language ("on", "once"): they count inside a run of
  // number words but do not start one.
  bool weak = false;
};

// One language's number words; every language the secretary speaks has a row.
struct Language {
  const char* code;
  std::initializer_list<const char*> units, teens, tens, hundreds, multipliers, connectors;
};

const Language kLanguages[] = {
    {"en",
     {"zero", "oh", "nought", "one", "two", "three", "four", "five", "six", "seven", "eight",
      "nine"},
     {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
      "eighteen", "nineteen"},
     {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"},
     {},
     {"hundred"},
     {}},
    {"ru",
     {"ноль", "нуль", "один", "одна", "одно", "два", "две", "три", "четыре", "пять", "шесть",
      "семь", "восемь", "девять"},
     {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать",
      "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"},
     {"двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят",
      "девяносто"},
     {"сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот",
      "девятьсот"},
     {},
     {}},
    {"uk",
     {"нуль", "один", "одна", "одне", "два", "дві", "три", "чотири", "п'ять", "шість", "сім",
      "вісім", "дев'ять"},
     {"десять", "одинадцять", "дванадцять", "тринадцять", "чотирнадцять", "п'ятнадцять",
      "шістнадцять", "сімнадцять", "вісімнадцять", "дев'ятнадцять"},
     {"двадцять", "тридцять", "сорок", "п'ятдесят", "шістдесят", "сімдесят", "вісімдесят",
      "дев'яносто"},
     {"сто", "двісті", "триста", "чотириста", "п'ятсот", "шістсот", "сімсот", "вісімсот",
      "дев'ятсот"},
     {},
     {}},
    // Compounds ("dreiundzwanzig", "zweihundert") are made below.
    {"de",
     {"null", "eins", "ein", "eine", "zwei", "zwo", "drei", "vier", "fünf", "sechs", "sieben",
      "acht", "neun"},
     {"zehn", "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn",
      "achtzehn", "neunzehn"},
     {"zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"},
     {},
     {"hundert"},
     {}},
    // "dix" opens like a tens word: "dix-sept", "soixante-dix".
    {"fr",
     {"zéro", "un", "une", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"},
     {"onze", "douze", "treize", "quatorze", "quinze", "seize"},
     {"dix", "vingt", "vingts", "trente", "quarante", "cinquante", "soixante"},
     {},
     {"cent", "cents"},
     {"et"}},
    {"es",
     {"cero", "uno", "una", "un", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho",
      "nueve"},
     {"diez",        "once",       "doce",        "trece",      "catorce",
      "quince",      "dieciséis",  "diecisiete",  "dieciocho",  "diecinueve",
      "veintiuno",   "veintiuna",  "veintidós",   "veintitrés", "veinticuatro",
      "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"},
     {"veinte", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta", "noventa"},
     {"cien", "ciento", "doscientos", "doscientas", "trescientos", "trescientas", "cuatrocientos",
      "cuatrocientas", "quinientos", "quinientas", "seiscientos", "seiscientas", "setecientos",
      "setecientas", "ochocientos", "ochocientas", "novecientos", "novecientas"},
     {},
     {"y"}},
    // "meia" is six in a spoken phone number.
    {"pt",
     {"zero", "um", "uma", "dois", "duas", "três", "quatro", "cinco", "seis", "meia", "sete",
      "oito", "nove"},
     {"dez", "onze", "doze", "treze", "catorze", "quatorze", "quinze", "dezesseis", "dezasseis",
      "dezessete", "dezassete", "dezoito", "dezenove", "dezanove"},
     {"vinte", "trinta", "quarenta", "cinquenta", "sessenta", "setenta", "oitenta", "noventa"},
     {"cem", "cento", "duzentos", "duzentas", "trezentos", "trezentas", "quatrocentos",
      "quatrocentas", "quinhentos", "quinhentas", "seiscentos", "seiscentas", "setecentos",
      "setecentas", "oitocentos", "oitocentas", "novecentos", "novecentas"},
     {},
     {"e"}},
    {"pl",
     {"zero", "jeden", "jedna", "jedno", "dwa", "dwie", "trzy", "cztery", "pięć", "sześć", "siedem",
      "osiem", "dziewięć"},
     {"dziesięć", "jedenaście", "dwanaście", "trzynaście", "czternaście", "piętnaście",
      "szesnaście", "siedemnaście", "osiemnaście", "dziewiętnaście"},
     {"dwadzieścia", "trzydzieści", "czterdzieści", "pięćdziesiąt", "sześćdziesiąt",
      "siedemdziesiąt", "osiemdziesiąt", "dziewięćdziesiąt"},
     {"sto", "dwieście", "trzysta", "czterysta", "pięćset", "sześćset", "siedemset", "osiemset",
      "dziewięćset"},
     {},
     {}},
    {"cs",
     {"nula", "jedna", "jeden", "jedno", "dva", "dvě", "tři", "čtyři", "pět", "šest", "sedm", "osm",
      "devět"},
     {"deset", "jedenáct", "dvanáct", "třináct", "čtrnáct", "patnáct", "šestnáct", "sedmnáct",
      "osmnáct", "devatenáct"},
     {"dvacet", "třicet", "čtyřicet", "padesát", "šedesát", "sedmdesát", "osmdesát", "devadesát"},
     {},
     {"sto", "stě", "sta", "set"},
     {}},
    // Compounds ("tjugotre", "tvåhundra") are made below.
    {"sv",
     {"noll", "en", "ett", "två", "tre", "fyra", "fem", "sex", "sju", "åtta", "nio"},
     {"tio", "elva", "tolv", "tretton", "fjorton", "femton", "sexton", "sjutton", "arton",
      "nitton"},
     {"tjugo", "trettio", "fyrtio", "femtio", "sextio", "sjuttio", "åttio", "nittio"},
     {},
     {"hundra"},
     {}},
    // "on" is ten and opens like a tens word: "on iki".
    {"tr",
     {"sıfır", "bir", "iki", "üç", "dört", "beş", "altı", "yedi", "sekiz", "dokuz"},
     {},
     {"on", "yirmi", "otuz", "kırk", "elli", "altmış", "yetmiş", "seksen", "doksan"},
     {},
     {"yüz"},
     {}},
    // The tens after a unit come with "و" ("ثلاثة وعشرون"): made below.
    {"ar",
     {"صفر", "واحد", "واحدة", "اثنان", "اثنين", "اثنتان", "ثلاثة", "ثلاث", "أربعة", "أربع", "خمسة",
      "خمس", "ستة",  "ست",    "سبعة",  "سبع",   "ثمانية", "ثماني", "ثمان", "تسعة",  "تسع"},
     {"عشرة", "عشر"},
     {"عشرون", "عشرين", "ثلاثون", "ثلاثين", "أربعون", "أربعين", "خمسون", "خمسين", "ستون", "ستين",
      "سبعون", "سبعين", "ثمانون", "ثمانين", "تسعون", "تسعين"},
     {"مائة",    "مئة",      "مائتان",   "مئتان",   "مائتين",  "مئتين",  "ثلاثمائة",
      "ثلاثمئة", "أربعمائة", "أربعمئة",  "خمسمائة", "خمسمئة",  "ستمائة", "ستمئة",
      "سبعمائة", "سبعمئة",   "ثمانمائة", "ثمانمئة", "تسعمائة", "تسعمئة"},
     {},
     {}},
    // Each character is a word of its own: the recogniser writes them without spaces.
    {"zh",
     {"零", "〇", "一", "幺", "二", "两", "三", "四", "五", "六", "七", "八", "九"},
     {},
     {"十"},
     {},
     {"百"},
     {}},
    {"hi",
     {"शून्य", "एक", "दो", "तीन", "चार", "पांच", "पाँच", "छह", "छः", "छे", "सात", "आठ", "नौ"},
     {"दस", "ग्यारह", "बारह", "तेरह", "चौदह", "पंद्रह", "सोलह", "सत्रह", "अठारह", "उन्नीस", "बीस", "तीस",
      "चालीस", "पचास", "साठ", "सत्तर", "अस्सी", "नब्बे"},
     {},
     {},
     {"सौ"},
     {}},
};

// Everyday words of one language that are number words of another.
constexpr const char* kWeak[] = {"on", "once", "set", "sex", "elf"};

QHash<QString, NumberWord> buildWords() {
  QHash<QString, NumberWord> w;
  const auto add = [&](const QString& word, Kind kind) {
    if (!w.contains(word)) w.insert(word, {kind});
  };
  for (const Language& l : kLanguages) {
    for (const char* u : l.units) add(QString::fromUtf8(u), Kind::unit);
    for (const char* t : l.teens) add(QString::fromUtf8(t), Kind::teen);
    for (const char* t : l.tens) add(QString::fromUtf8(t), Kind::tens);
    for (const char* h : l.hundreds) add(QString::fromUtf8(h), Kind::hundreds);
    for (const char* m : l.multipliers) add(QString::fromUtf8(m), Kind::multiplier);
    for (const char* c : l.connectors) add(QString::fromUtf8(c), Kind::connector);
  }
  // Written as one word: German "dreiundzwanzig" and "zweihundert", Swedish "tjugotre" and
  // "tvåhundra", and Arabic "وعشرون" (the "and" of a tens word after its unit).
  const QStringList deUnits{"ein",   "zwei",   "drei", "vier", "fünf",
                            "sechs", "sieben", "acht", "neun"};
  for (const QString& u : deUnits) {
    for (const char* t :
         {"zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"})
      add(u + u"und"_qs + QString::fromUtf8(t), Kind::teen);
    add(u + u"hundert"_qs, Kind::hundreds);
  }
  for (const char* t :
       {"tjugo", "trettio", "fyrtio", "femtio", "sextio", "sjuttio", "åttio", "nittio"})
    for (const char* u : {"ett", "en", "två", "tre", "fyra", "fem", "sex", "sju", "åtta", "nio"})
      add(QString::fromUtf8(t) + QString::fromUtf8(u), Kind::teen);
  for (const char* u : {"ett", "två", "tre", "fyra", "fem", "sex", "sju", "åtta", "nio"})
    add(QString::fromUtf8(u) + u"hundra"_qs, Kind::hundreds);
  for (const char* t : {"عشرون", "عشرين", "ثلاثون", "ثلاثين", "أربعون", "أربعين", "خمسون", "خمسين",
                        "ستون", "ستين", "سبعون", "سبعين", "ثمانون", "ثمانين", "تسعون", "تسعين"})
    w.insert(u"و"_qs + QString::fromUtf8(t),
             {Kind::unit});  // completes its unit: counted as one more
  w.insert(u"double"_qs, {Kind::repeat});
  w.insert(u"triple"_qs, {Kind::repeat});
  for (const char* weak : kWeak) {
    auto it = w.find(QString::fromUtf8(weak));
    if (it != w.end()) it->weak = true;
  }
  return w;
}

const QHash<QString, NumberWord>& numberWords() {
  static const QHash<QString, NumberWord> words = buildWords();
  return words;
}

// Han number characters stand alone; other scripts' words run to the next space.
bool hanNumber(QChar c) {
  static const QString chars = u"零〇一幺二两三四五六七八九十百"_qs;
  return chars.contains(c);
}
// Letters and their combining marks (Devanagari vowel signs, Arabic vowels) make words.
bool wordChar(QChar c) {
  return (c.isLetter() || c.isMark() || c == u'\'' || c == u'’') && !hanNumber(c);
}

}  // namespace

// A scan rather than a pattern: a repeated group over a long run of digits exhausts the
// pattern engine's limits, and the run would then go through unmasked. Number words count
// as the digits they say, since the recogniser writes "four five three two one" in words.
QString maskDigits(const QString& text) {
  const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  // What a number is written or said apart with: spaces, brackets, dots, dashes, commas
  // (the recogniser puts one at each pause, "8, 923, 45, 67"; Chinese and Arabic ones too),
  // slashes and plus signs.
  const auto separator = [](QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
           c == u'(' || c == u')' || c == u'.' || c == u'-' || c == u',' || c == u'/' ||
           c == u'+' || c == u'，' || c == u'、' || c == u'،';
  };
  // The number word at `at` when one starts there, and where it ends.
  const auto wordAt = [&](qsizetype at, qsizetype* end) -> std::optional<NumberWord> {
    if (hanNumber(text[at])) {
      *end = at + 1;
      return numberWords().value(QString(text[at]));
    }
    if (!wordChar(text[at]) || (at > 0 && wordChar(text[at - 1]))) return std::nullopt;
    qsizetype e = at;
    while (e < text.size() && wordChar(text[e])) ++e;
    if (e < text.size() && digit(text[e])) return std::nullopt;
    QString word = text.mid(at, e - at).toLower();
    word.replace(u'’', u'\'');
    const auto it = numberWords().constFind(word);
    if (it == numberWords().constEnd()) return std::nullopt;
    *end = e;
    return *it;
  };
  const auto starts = [&](qsizetype at, qsizetype* end) {
    const auto w = wordAt(at, end);
    return w && !w->weak && w->kind != Kind::connector;
  };
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype wordEnd = 0;
    if (!digit(text[i]) && !starts(i, &wordEnd)) {
      out += text[i++];
      continue;
    }
    qsizetype end = i;
    int digits = 0, repeat = 1;
    // What the word before leaves open: 2 after a hundreds word (a tens, teen or unit
    // completes it), 1 after a tens word (a unit does).
    int open = 0;
    bool afterUnit = false;
    while (end < text.size()) {
      if (digit(text[end])) {
        ++digits;
        ++end;
        open = 0;
        afterUnit = false;
      } else if (const auto w = wordAt(end, &wordEnd)) {
        const int times = repeat;
        repeat = 1;
        switch (w->kind) {
          case Kind::repeat:
            repeat = text.mid(end, wordEnd - end).toLower() == u"triple" ? 3 : 2;
            break;
          case Kind::connector:
            break;
          case Kind::unit:
            if (open >= 1) {
              open = 0;
            } else {
              digits += times;
            }
            break;
          case Kind::teen:
            if (open < 2) digits += 2 * times;
            open = 0;
            break;
          case Kind::tens:
            if (open < 2) digits += 2 * times;
            open = 1;
            break;
          case Kind::hundreds:
            digits += 3 * times;
            open = 2;
            break;
          case Kind::multiplier:
            // "five hundred": the unit said already counts one of its three.
            digits += afterUnit ? 2 : 3;
            open = 2;
            break;
        }
        afterUnit = w->kind == Kind::unit;
        end = wordEnd;
      } else {
        break;
      }
      while (end < text.size() && separator(text[end])) ++end;
    }
    if (digits >= 5)
      out += u"[NUMBER] "_qs;
    else
      out += QStringView(text).mid(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace orlind::app::secretary
