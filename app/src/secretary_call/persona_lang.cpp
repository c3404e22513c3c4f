#include "secretary_call/persona_lang.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <array>
#include <utility>

namespace orlind::app {

namespace {

using WordSet = QSet<QString>;

constexpr std::array kScripts{"cyrillic", "latin", "arabic", "devanagari", "han"};
enum ScriptIndex { Cyrillic, Latin, Arabic, Devanagari, Han };

// Dotted capital I lower-cases to "i" and a combining dot, which would split the
// Turkish words that start with it from their stems.
QString lowered(const QString& text) {
  QString t = text;
  t.replace(QChar(0x0130), u'i');
  return t.toLower();
}

bool isCyrillic(char16_t c) {
  return (c >= 0x0430 && c <= 0x044F) || c == 0x0451 || c == 0x0456 || c == 0x0457 || c == 0x0454 ||
         c == 0x0491;
}
bool isLatin(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00F6) || (c >= 0x00F8 && c <= 0x017E) ||
         c == 0x0219 || c == 0x021B;
}

struct Counts {
  std::array<int, 5> n{};
  int total() const { return n[0] + n[1] + n[2] + n[3] + n[4]; }
};

// Cyrillic and Latin letters are counted case-insensitively, on the lower-cased text.
Counts scriptCounts(const QString& text) {
  Counts c;
  for (QChar ch : lowered(text)) {
    const char16_t u = ch.unicode();
    if (isCyrillic(u))
      ++c.n[Cyrillic];
    else if (isLatin(u))
      ++c.n[Latin];
  }
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u >= 0x0600 && u <= 0x06FF)
      ++c.n[Arabic];
    else if (u >= 0x0900 && u <= 0x097F)
      ++c.n[Devanagari];
    else if (u >= 0x4E00 && u <= 0x9FFF)
      c.n[Han] += 3;
  }
  return c;
}

int scriptIndexOfLang(const QString& lang) {
  if (lang == u"ru" || lang == u"uk") return Cyrillic;
  if (lang == u"ar") return Arabic;
  if (lang == u"hi") return Devanagari;
  if (lang == u"zh") return Han;
  return Latin;
}

bool containsAny(const QString& text, const char16_t* letters) {
  const QString t = text.toLower();
  for (const char16_t* p = letters; *p; ++p)
    if (t.contains(QChar(*p))) return true;
  return false;
}
constexpr char16_t kUkOnly[] = u"іїєґ";
constexpr char16_t kRuOnly[] = u"ыэъё";

const QStringList kLatinCandidates{u"en"_qs, u"de"_qs, u"fr"_qs, u"es"_qs, u"pt"_qs,
                                   u"pl"_qs, u"cs"_qs, u"sv"_qs, u"tr"_qs};

WordSet wordSet(std::initializer_list<const char16_t*> words) {
  WordSet s;
  for (const char16_t* w : words) s.insert(QString::fromUtf16(w));
  return s;
}

const QHash<QString, WordSet>& latinWords() {
  static const QHash<QString, WordSet> sets{
      {u"en"_qs,
       wordSet({u"the",     u"is",    u"are",  u"you",    u"this",  u"my",     u"hello", u"hi",
                u"calling", u"about", u"what", u"please", u"thank", u"thanks", u"yes",   u"speak",
                u"can",     u"would", u"and",  u"with",   u"want",  u"him",    u"her"})},
      {u"de"_qs, wordSet({u"ich",    u"bin",  u"nicht", u"bitte", u"danke", u"heiße", u"heisse",
                          u"möchte", u"herr", u"frau",  u"guten", u"tag",   u"ja",    u"nein",
                          u"und",    u"sie",  u"mit",   u"ist",   u"das",   u"der",   u"sprechen",
                          u"hallo",  u"rufe", u"wegen", u"mein"})},
      {u"fr"_qs, wordSet({u"je",     u"suis",   u"vous",     u"bonjour", u"merci", u"oui",
                          u"parlez", u"plaît",  u"voudrais", u"est",     u"salut", u"appelle",
                          u"pour",   u"madame", u"monsieur", u"avec",    u"une",   u"le",
                          u"les",    u"des",    u"allô",     u"mon"})},
      {u"es"_qs,
       wordSet({u"hola",   u"soy",    u"usted", u"gracias", u"sí",    u"llamo",  u"hablo", u"señor",
                u"señora", u"buenos", u"días",  u"por",     u"favor", u"quiero", u"es",    u"el",
                u"los",    u"con",    u"para",  u"estoy",   u"habla", u"llamada"})},
      {u"pt"_qs,
       wordSet({u"olá",    u"você",    u"obrigado", u"obrigada", u"não",   u"falo", u"ligação",
                u"também", u"sou",     u"bom",      u"dia",      u"tarde", u"por",  u"favor",
                u"senhor", u"senhora", u"quero",    u"estou",    u"com",   u"para", u"sim",
                u"fala",   u"meu",     u"minha",    u"chamo"})},
      {u"pl"_qs, wordSet({u"dzień",  u"dobry",   u"jestem", u"się",       u"dziękuję",   u"proszę",
                          u"polsku", u"dzwonię", u"pan",    u"pani",      u"jak",        u"że",
                          u"tak",    u"czy",     u"mówi",   u"chciałbym", u"chciałabym", u"sprawie",
                          u"jest",   u"mam",     u"mnie"})},
      {u"cs"_qs,
       wordSet({u"dobrý", u"jsem",   u"děkuji", u"prosím", u"česky",   u"mluvíte", u"volám",
                u"pan",   u"paní",   u"jak",    u"že",     u"ano",     u"den",     u"dobrej",
                u"chtěl", u"chtěla", u"bych",   u"mám",    u"jmenuji", u"je",      u"se"})},
      {u"sv"_qs,
       wordSet({u"hej",  u"jag", u"är",     u"heter", u"tack",   u"svenska", u"talar", u"ringer",
                u"och",  u"det", u"att",    u"ja",    u"nej",    u"du",      u"med",   u"om",
                u"vill", u"god", u"morgon", u"hallå", u"ringde", u"mig"})},
      {u"tr"_qs,
       wordSet({u"merhaba",  u"ben", u"evet",    u"hayır", u"teşekkür", u"lütfen", u"türkçe",
                u"arıyorum", u"bey", u"hanım",   u"bir",   u"bu",       u"için",   u"ile",
                u"var",      u"mı",  u"musunuz", u"iyi",   u"günler",   u"adım",   u"ederim"})},
  };
  return sets;
}

const QHash<QString, WordSet>& commonWords() {
  static const QHash<QString, WordSet> sets{
      {u"en"_qs,
       wordSet({u"i",       u"im",    u"it",     u"a",       u"to",        u"of",   u"in",
                u"on",      u"for",   u"at",     u"from",    u"me",        u"your", u"we",
                u"he",      u"she",   u"his",    u"our",     u"that",      u"not",  u"no",
                u"yeah",    u"okay",  u"ok",     u"hey",     u"just",      u"need", u"here",
                u"talk",    u"call",  u"good",   u"morning", u"afternoon", u"name", u"wife",
                u"husband", u"mom",   u"dad",    u"son",     u"daughter",  u"like", u"tell",
                u"him",     u"her",   u"back",   u"got",     u"have",      u"be",   u"do",
                u"will",    u"there", u"urgent", u"message"})},
      {u"ru"_qs,
       wordSet(
           {u"я",      u"ты",         u"вы",        u"он",          u"она",          u"мы",
            u"они",    u"это",        u"не",        u"да",          u"нет",          u"и",
            u"в",      u"на",         u"с",         u"что",         u"как",          u"по",
            u"за",     u"у",          u"меня",      u"мне",         u"вас",          u"вам",
            u"его",    u"её",         u"ее",        u"алло",        u"здравствуйте", u"привет",
            u"добрый", u"день",       u"спасибо",   u"пожалуйста",  u"звоню",        u"передайте",
            u"срочно", u"мама",       u"папа",      u"жена",        u"муж",          u"сын",
            u"дочь",   u"поговорить", u"позвонить", u"перезвоните", u"можно",        u"хочу",
            u"нужно",  u"важно",      u"дело",      u"доброе",      u"утро",         u"вечер",
            u"сейчас", u"насчёт",     u"насчет",    u"очень",       u"будет",        u"скажите",
            u"прошу"})},
      {u"uk"_qs, wordSet({u"я",
                          u"ти",
                          u"ви",
                          u"він",
                          u"вона",
                          u"ми",
                          u"вони",
                          u"це",
                          u"ні",
                          u"так",
                          u"і",
                          u"й",
                          u"в",
                          u"у",
                          u"на",
                          u"з",
                          u"що",
                          u"як",
                          u"по",
                          u"за",
                          u"мене",
                          u"мені",
                          u"вас",
                          u"вам",
                          u"його",
                          u"її",
                          u"алло",
                          u"привіт",
                          u"добрий",
                          u"день",
                          u"вітаю",
                          u"дякую",
                          u"будь",
                          u"ласка",
                          u"телефоную",
                          u"передайте",
                          u"терміново",
                          u"мама",
                          u"тато",
                          u"дружина",
                          u"чоловік",
                          u"син",
                          u"донька",
                          u"поговорити",
                          u"зателефонувати",
                          u"передзвоніть",
                          u"можна",
                          u"хочу",
                          u"треба",
                          u"потрібно",
                          u"важливо",
                          u"справа",
                          u"доброго",
                          u"ранку",
                          u"вечора",
                          u"зараз",
                          u"чи",
                          u"щодо",
                          u"дуже",
                          u"буде",
                          u"скажіть",
                          u"прошу"})},
  };
  return sets;
}

// Letters that point at languages, with their points.
int letterWeight(char16_t c, const QString& lang) {
  struct Row {
    char16_t c;
    const char* langs[3];
    int points;
  };
  static const Row rows[] = {
      {u'ñ', {"es"}, 2},       {u'¿', {"es"}, 2},       {u'¡', {"es"}, 2},
      {u'ã', {"pt"}, 2},       {u'õ', {"pt"}, 2},       {u'ç', {"fr", "pt", "tr"}, 1},
      {u'ß', {"de"}, 2},       {u'ä', {"de", "sv"}, 1}, {u'ö', {"de", "sv", "tr"}, 1},
      {u'ü', {"de", "tr"}, 1}, {u'å', {"sv"}, 2},       {u'ą', {"pl"}, 2},
      {u'ę', {"pl"}, 2},       {u'ł', {"pl"}, 2},       {u'ś', {"pl"}, 2},
      {u'ź', {"pl"}, 2},       {u'ż', {"pl"}, 2},       {u'ń', {"pl"}, 2},
      {u'ř', {"cs"}, 2},       {u'ě', {"cs"}, 2},       {u'ů', {"cs"}, 2},
      {u'ğ', {"tr"}, 2},       {u'ı', {"tr"}, 2},       {u'ş', {"tr"}, 2},
      {u'è', {"fr"}, 1},       {u'ê', {"fr"}, 1},       {u'à', {"fr"}, 1},
      {u'ù', {"fr"}, 1},       {u'î', {"fr"}, 1},       {u'ô', {"fr"}, 1},
      {u'œ', {"fr"}, 2},
  };
  for (const Row& r : rows) {
    if (r.c != c) continue;
    for (const char* l : r.langs)
      if (l && lang == QLatin1String(l)) return r.points;
    return 0;
  }
  return 0;
}

int latinScore(const QString& lang, const QStringList& words, const QString& text) {
  int score = 0;
  const auto set = latinWords().constFind(lang);
  if (set != latinWords().cend())
    for (const QString& w : words)
      if (set->contains(w)) ++score;
  for (QChar c : lowered(text)) score += letterWeight(c.unicode(), lang);
  return score;
}

// Stems of "to speak" in the secretary languages, matched at the start of a word.
const QStringList& requestVerbs() {
  static const QStringList verbs{
      u"speak"_qs,  u"talk"_qs,   u"говор"_qs,  u"разговарива"_qs, u"розмовля"_qs, u"parl"_qs,
      u"sprech"_qs, u"sprich"_qs, u"habl"_qs,   u"fala"_qs,        u"falar"_qs,    u"mówi"_qs,
      u"mluv"_qs,   u"talar"_qs,  u"pratar"_qs, u"konuş"_qs,       u"تكلم"_qs,     u"تتكلم"_qs,
      u"تحدث"_qs,   u"تتحدث"_qs,  u"बोल"_qs};
  return verbs;
}
// Verbs that may follow the language's name ("ingilizce konuşabilir misiniz").
bool isVerbLast(const QString& word) {
  for (const auto* stem : {u"konuş", u"बोल", u"sprech", u"sprich"})
    if (word.startsWith(QString::fromUtf16(stem))) return true;
  return false;
}

// Names of each language as the secretary languages write them, matched at the start
// of a word; the order is the order of the search.
const std::vector<std::pair<QString, QStringList>>& languageNames() {
  static const std::vector<std::pair<QString, QStringList>> names{
      {u"en"_qs,
       {u"english"_qs, u"английск"_qs, u"англійськ"_qs, u"anglais"_qs, u"englisch"_qs, u"inglés"_qs,
        u"ingles"_qs, u"inglês"_qs, u"angielsk"_qs, u"anglick"_qs, u"engelska"_qs, u"ingilizce"_qs,
        u"الإنجليزية"_qs, u"الانجليزية"_qs, u"अंग्रेज"_qs}},
      {u"ru"_qs,
       {u"russian"_qs, u"русск"_qs, u"російськ"_qs, u"russe"_qs, u"russisch"_qs, u"ruso"_qs,
        u"russo"_qs, u"rosyjsk"_qs, u"rusk"_qs, u"ryska"_qs, u"rusça"_qs, u"الروسية"_qs,
        u"रूसी"_qs}},
      {u"uk"_qs,
       {u"ukrainian"_qs, u"украинск"_qs, u"українськ"_qs, u"ukrainien"_qs, u"ukrainisch"_qs,
        u"ucraniano"_qs, u"ukraińsk"_qs, u"ukrajinsk"_qs, u"ukrainska"_qs, u"ukraynaca"_qs,
        u"الأوكرانية"_qs, u"यूक्रेनी"_qs}},
      {u"de"_qs,
       {u"german"_qs, u"немецк"_qs, u"німецьк"_qs, u"allemand"_qs, u"deutsch"_qs, u"alemán"_qs,
        u"aleman"_qs, u"alemão"_qs, u"niemieck"_qs, u"německ"_qs, u"nemeck"_qs, u"tyska"_qs,
        u"almanca"_qs, u"الألمانية"_qs, u"जर्मन"_qs}},
      {u"fr"_qs,
       {u"french"_qs, u"французск"_qs, u"французьк"_qs, u"français"_qs, u"francais"_qs,
        u"französisch"_qs, u"franzosisch"_qs, u"francés"_qs, u"frances"_qs, u"francês"_qs,
        u"francusk"_qs, u"francouz"_qs, u"franska"_qs, u"fransızca"_qs, u"الفرنسية"_qs, u"फ्रेंच"_qs,
        u"फ़्रेंच"_qs}},
      {u"es"_qs,
       {u"spanish"_qs, u"испанск"_qs, u"іспанськ"_qs, u"espagnol"_qs, u"spanisch"_qs, u"español"_qs,
        u"espanol"_qs, u"espanhol"_qs, u"hiszpańsk"_qs, u"španěl"_qs, u"spanska"_qs,
        u"ispanyolca"_qs, u"الإسبانية"_qs, u"स्पेनिश"_qs}},
      {u"pt"_qs,
       {u"portuguese"_qs, u"португальск"_qs, u"португальськ"_qs, u"portugais"_qs,
        u"portugiesisch"_qs, u"portugués"_qs, u"portugues"_qs, u"português"_qs, u"portugalsk"_qs,
        u"portugalšt"_qs, u"portugisiska"_qs, u"portekizce"_qs, u"البرتغالية"_qs}},
      {u"pl"_qs,
       {u"polish"_qs, u"польск"_qs, u"польськ"_qs, u"polonais"_qs, u"polnisch"_qs, u"polaco"_qs,
        u"polonês"_qs, u"polsk"_qs, u"polšt"_qs, u"polska"_qs, u"lehçe"_qs}},
      {u"cs"_qs,
       {u"czech"_qs, u"чешск"_qs, u"чеськ"_qs, u"tchèque"_qs, u"tcheque"_qs, u"tschechisch"_qs,
        u"checo"_qs, u"tcheco"_qs, u"czesk"_qs, u"česk"_qs, u"cesk"_qs, u"tjeckiska"_qs,
        u"çekçe"_qs}},
      {u"sv"_qs,
       {u"swedish"_qs, u"шведск"_qs, u"шведськ"_qs, u"suédois"_qs, u"suedois"_qs, u"schwedisch"_qs,
        u"sueco"_qs, u"szwedzk"_qs, u"švédsk"_qs, u"svedsk"_qs, u"svenska"_qs, u"isveççe"_qs}},
      {u"tr"_qs,
       {u"turkish"_qs, u"турецк"_qs, u"турецьк"_qs, u"turc"_qs, u"türkisch"_qs, u"turkisch"_qs,
        u"turco"_qs, u"tureck"_qs, u"turečt"_qs, u"turkiska"_qs, u"türkçe"_qs, u"turkce"_qs,
        u"التركية"_qs, u"तुर्की"_qs}},
      {u"ar"_qs,
       {u"arabic"_qs, u"арабск"_qs, u"арабськ"_qs, u"arabe"_qs, u"arabisch"_qs, u"árabe"_qs,
        u"arabsk"_qs, u"arabšt"_qs, u"arabiska"_qs, u"arapça"_qs, u"العربية"_qs, u"अरबी"_qs}},
      {u"zh"_qs,
       {u"chinese"_qs, u"mandarin"_qs, u"китайск"_qs, u"китайськ"_qs, u"chinois"_qs,
        u"chinesisch"_qs, u"chino"_qs, u"chinês"_qs, u"chines"_qs, u"chińsk"_qs, u"čínsk"_qs,
        u"kinesiska"_qs, u"çince"_qs, u"الصينية"_qs, u"चीनी"_qs}},
      {u"hi"_qs, {u"hindi"_qs, u"хинди"_qs, u"гінді"_qs, u"хінді"_qs, u"हिंदी"_qs, u"हिन्दी"_qs}},
  };
  return names;
}

const WordSet& negationWords() {
  static const WordSet set = wordSet(
      {u"not",   u"no",     u"never", u"cannot", u"не",    u"нет",    u"ні",  u"ни",   u"kein",
       u"keine", u"keinen", u"nicht", u"ne",     u"pas",   u"jamais", u"nie", u"inte", u"değil",
       u"yok",   u"nem",    u"não",   u"nao",    u"nunca", u"لا",     u"ليس", u"नहीं",  u"मत"});
  return set;
}

bool isNegative(const QString& text, const QStringList& words) {
  static const QRegularExpression nt(
      u"n[’']t\\b"_qs,
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression konusm(u"^konuş(m|am)"_qs);
  if (nt.match(text).hasMatch() || text.contains(u'不')) return true;
  for (const QString& w : words)
    if (negationWords().contains(w) || w.startsWith(u"nemluv") || konusm.match(w).hasMatch())
      return true;
  return false;
}

std::optional<QString> hanRequest(const QString& text) {
  static const QHash<QString, QString> codes{
      {u"英语"_qs, u"en"_qs},     {u"英文"_qs, u"en"_qs},     {u"中文"_qs, u"zh"_qs},
      {u"汉语"_qs, u"zh"_qs},     {u"普通话"_qs, u"zh"_qs},   {u"俄语"_qs, u"ru"_qs},
      {u"乌克兰语"_qs, u"uk"_qs}, {u"德语"_qs, u"de"_qs},     {u"法语"_qs, u"fr"_qs},
      {u"西班牙语"_qs, u"es"_qs}, {u"葡萄牙语"_qs, u"pt"_qs}, {u"波兰语"_qs, u"pl"_qs},
      {u"捷克语"_qs, u"cs"_qs},   {u"瑞典语"_qs, u"sv"_qs},   {u"土耳其语"_qs, u"tr"_qs},
      {u"阿拉伯语"_qs, u"ar"_qs}, {u"印地语"_qs, u"hi"_qs}};
  static const QRegularExpression re(
      u"(会|能)?(说|讲)(一下|点)?(英语|英文|中文|汉语|普通话|俄语|乌克兰语|德语|法语|西班牙语|"
      "葡萄牙语|波兰语|捷克语|瑞典语|土耳其语|阿拉伯语|印地语)"_qs);
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  return codes.value(m.captured(4));
}

const QHash<QString, QString>& mccTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> t;
    const std::pair<const char*, const char*> rows[] = {
        {"ru", "250 257 401 436 437"},
        {"uk", "255"},
        {"en", "310 311 312 313 314 315 316 234 235 272 302 505 530"},
        {"de", "262 232 228"},
        {"fr", "208 270 212"},
        {"es", "214 334 722 732 730 716 734 748"},
        {"pt", "268 724"},
        {"pl", "260"},
        {"cs", "230"},
        {"sv", "240"},
        {"tr", "286"},
        {"ar", "420 424 602 416 419 427 426 422 603 604"},
        {"zh", "460 461 466"},
        {"hi", "404 405 406"},
    };
    for (const auto& [lang, codes] : rows)
      for (const QString& c : QString::fromLatin1(codes).split(u' '))
        t.insert(c, QString::fromLatin1(lang));
    return t;
  }();
  return table;
}

}  // namespace

const QStringList& secretaryLanguages() {
  static const QStringList langs{u"ru"_qs, u"uk"_qs, u"en"_qs, u"de"_qs, u"fr"_qs,
                                 u"es"_qs, u"pt"_qs, u"pl"_qs, u"cs"_qs, u"sv"_qs,
                                 u"tr"_qs, u"ar"_qs, u"zh"_qs, u"hi"_qs};
  return langs;
}

bool isSecretaryLanguage(const QString& code) {
  return secretaryLanguages().contains(code);
}

QString secretaryLanguageName(const QString& code) {
  static const QHash<QString, QString> names{
      {u"ru"_qs, u"Русский"_qs},   {u"uk"_qs, u"Українська"_qs}, {u"en"_qs, u"English"_qs},
      {u"de"_qs, u"Deutsch"_qs},   {u"fr"_qs, u"Français"_qs},   {u"es"_qs, u"Español"_qs},
      {u"pt"_qs, u"Português"_qs}, {u"pl"_qs, u"Polski"_qs},     {u"cs"_qs, u"Čeština"_qs},
      {u"sv"_qs, u"Svenska"_qs},   {u"tr"_qs, u"Türkçe"_qs},     {u"ar"_qs, u"العربية"_qs},
      {u"zh"_qs, u"中文"_qs},      {u"hi"_qs, u"हिन्दी"_qs}};
  return names.value(code, code);
}

QString scriptOfLang(const QString& lang) {
  return QString::fromLatin1(kScripts[scriptIndexOfLang(lang)]);
}

std::optional<QString> scriptOfText(const QString& text) {
  const Counts c = scriptCounts(text);
  int best = 0;
  for (int i = 1; i < 5; ++i)
    if (c.n[i] > c.n[best]) best = i;
  if (c.n[best] == 0) return std::nullopt;
  return QString::fromLatin1(kScripts[best]);
}

QStringList secretaryWords(const QString& text) {
  QStringList words;
  QString word;
  const QString t = lowered(text);
  for (char32_t u : t.toUcs4()) {
    if (QChar::isLetter(u) || QChar::isMark(u)) {
      word += QString::fromUcs4(&u, 1);
    } else if (!word.isEmpty()) {
      words.append(word);
      word.clear();
    }
  }
  if (!word.isEmpty()) words.append(word);
  return words;
}

bool clearlyInScript(const QString& text, const QString& lang) {
  const Counts c = scriptCounts(text);
  const int s = scriptIndexOfLang(lang);
  const int n = c.n[s], t = c.total();
  if (t == 0 || double(n) / t <= 0.7) return false;
  return s == Latin ? n > 5 : n > 2;
}

bool looksLikeScript(const QString& text, const QString& lang) {
  const Counts c = scriptCounts(text);
  const int t = c.total();
  return t > 0 && double(c.n[scriptIndexOfLang(lang)]) / t > 0.7;
}

bool looksLike(const QString& text, const QString& lang) {
  if (!looksLikeScript(text, lang)) return false;
  if (scriptIndexOfLang(lang) != Latin) return true;
  const QStringList words = secretaryWords(text);
  return words.size() < 4 || latinScore(lang, words, text) > 0;
}

double langFit(const QString& text, const QString& lang) {
  const QStringList words = secretaryWords(text);
  if (words.isEmpty() || !looksLikeScript(text, lang)) return 0.0;
  const WordSet common = commonWords().value(lang);
  const WordSet latin = latinWords().value(lang);
  if (common.isEmpty() && latin.isEmpty()) return scriptIndexOfLang(lang) == Latin ? 0.3 : 1.0;
  int hits = 0;
  for (const QString& w : words)
    if (common.contains(w) || latin.contains(w)) ++hits;
  return double(hits) / words.size();
}

bool readableIn(const QString& text, const QString& lang) {
  const auto script = scriptOfText(text);
  if (!script) return true;
  const QString own = scriptOfLang(lang);
  if (*script == own) return true;
  return *script == u"latin" && own != u"cyrillic";
}

std::optional<QString> requestedLang(const QString& text, const QString& current) {
  const QStringList words = secretaryWords(text);
  if (words.isEmpty() || words.size() > 14) return std::nullopt;
  if (isNegative(text, words)) return std::nullopt;
  if (const auto han = hanRequest(text)) {
    if (*han != current) return han;
    return std::nullopt;
  }
  QList<int> verbs;
  for (int i = 0; i < words.size(); ++i)
    for (const QString& stem : requestVerbs())
      if (words[i].startsWith(stem)) {
        verbs.append(i);
        break;
      }
  if (verbs.isEmpty()) return std::nullopt;
  for (int a = 0; a < words.size(); ++a) {
    for (const auto& [lang, names] : languageNames()) {
      if (lang == current) continue;
      bool named = false;
      for (const QString& name : names)
        if (words[a].startsWith(name)) {
          named = true;
          break;
        }
      if (!named) continue;
      for (int v : verbs)
        if ((a - v > 0 && a - v <= 3) || (v - a > 0 && v - a <= 3 && isVerbLast(words[v])))
          return lang;
    }
  }
  return std::nullopt;
}

QString detectLang(const QString& text, const QString& current) {
  if (auto asked = requestedLang(text, current)) return *asked;
  const auto script = scriptOfText(text);
  if (!script) return current;
  if (*script == u"cyrillic") {
    if (!clearlyInScript(text, u"ru"_qs)) return current;
    if (containsAny(text, kUkOnly)) return u"uk"_qs;
    if (current != u"uk") return u"ru"_qs;
    return containsAny(text, kRuOnly) ? u"ru"_qs : u"uk"_qs;
  }
  if (*script != u"latin") {
    const QString candidate = *script == u"arabic"       ? u"ar"_qs
                              : *script == u"devanagari" ? u"hi"_qs
                                                         : u"zh"_qs;
    return clearlyInScript(text, candidate) ? candidate : current;
  }
  if (!clearlyInScript(text, u"en"_qs)) return current;
  const QStringList words = secretaryWords(text);
  QString best;
  int bestScore = 0, currentScore = 0;
  for (const QString& lang : kLatinCandidates) {
    const int score = latinScore(lang, words, text);
    if (lang == current) currentScore = score;
    if (score > bestScore) {
      best = lang;
      bestScore = score;
    }
  }
  const bool latinCurrent = kLatinCandidates.contains(current);
  if (best.isEmpty()) return latinCurrent ? current : u"en"_qs;
  if (!latinCurrent) return best;
  if (best == current || bestScore < 2) return current;
  return bestScore >= currentScore + 2 ? best : current;
}

QString greetingLangFor(const std::optional<QString>& number, const QString& base) {
  if (base != u"ru" && base != u"uk") return base;
  const QString n = number.value_or(QString());
  if (n.startsWith(u"+380")) return u"uk"_qs;
  if (n.startsWith(u"+7")) return u"ru"_qs;
  return base;
}

std::optional<QString> langOfMcc(const QString& mccMnc) {
  if (mccMnc.size() < 3) return std::nullopt;
  const auto it = mccTable().constFind(mccMnc.left(3));
  if (it == mccTable().cend()) return std::nullopt;
  return *it;
}

QString chooseSecretaryLang(const QString& appLang, const QString& simMccMnc) {
  if (isSecretaryLanguage(appLang)) return appLang;
  return langOfMcc(simMccMnc).value_or(u"en"_qs);
}

QString secretaryLangOf(const QString& code) {
  return isSecretaryLanguage(code) ? code : u"en"_qs;
}

}  // namespace orlind::app
