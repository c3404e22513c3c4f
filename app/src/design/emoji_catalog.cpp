#include "design/emoji_catalog.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace orlind::app {

namespace {

struct Emoji {
  const char* text;  // UTF-8
  bool tones;
  const char* en;  // name and search words, blank-separated
  const char* ru;
};

struct Category {
  const char* icon;
  std::initializer_list<Emoji> items;
};

// clang-format off
const Category kCategories[] = {
    {"\U0001F600", {
        {"\U0001F600", false, "grinning face smile happy", "улыбающееся лицо улыбка радость"},
        {"\U0001F603", false, "grinning face with big eyes smile happy", "широкая улыбка радость счастье"},
        {"\U0001F604", false, "grinning face with smiling eyes smile laugh", "улыбка смеющиеся глаза радость"},
        {"\U0001F601", false, "beaming face grin smile", "сияющее лицо ухмылка улыбка"},
        {"\U0001F606", false, "grinning squinting face laugh", "смех прищур хохот"},
        {"\U0001F605", false, "grinning face with sweat relief laugh", "улыбка пот облегчение"},
        {"\U0001F923", false, "rolling on the floor laughing lol", "катается от смеха хохот"},
        {"\U0001F602", false, "face with tears of joy laugh lol", "слезы радости смех хохот"},
        {"\U0001F642", false, "slightly smiling face smile", "слегка улыбающееся лицо улыбка"},
        {"\U0001F609", false, "winking face wink", "подмигивающее лицо подмигивание"},
        {"\U0001F60A", false, "smiling face with smiling eyes blush", "улыбка румянец"},
        {"\U0001F607", false, "smiling face with halo angel innocent", "нимб ангел невинность"},
        {"\U0001F970", false, "smiling face with hearts love adore", "лицо с сердечками любовь"},
        {"\U0001F60D", false, "smiling face with heart eyes love", "влюбленные глаза любовь сердце"},
        {"\U0001F929", false, "star struck excited wow", "звезды в глазах восторг"},
        {"\U0001F618", false, "face blowing a kiss love", "воздушный поцелуй любовь"},
        {"\U0001F61B", false, "face with tongue playful", "язык дразнит"},
        {"\U0001F914", false, "thinking face hmm think", "задумчивое лицо думаю хм"},
        {"\U0001F610", false, "neutral face meh", "нейтральное лицо равнодушие"},
        {"\U0001F644", false, "face with rolling eyes eyeroll", "закатывает глаза"},
        {"\U0001F62E", false, "face with open mouth surprise wow", "открытый рот удивление"},
        {"\U0001F634", false, "sleeping face sleep tired", "спящее лицо сон усталость"},
        {"\U0001F60E", false, "smiling face with sunglasses cool", "солнечные очки круто"},
        {"\U0001F622", false, "crying face sad tear", "плачущее лицо грусть слеза"},
        {"\U0001F62D", false, "loudly crying face sob sad", "рыдающее лицо рыдание грусть"},
        {"\U0001F621", false, "pouting face angry rage", "злое лицо гнев ярость"},
        {"\U0001F631", false, "face screaming in fear scared shock", "кричащее от страха лицо ужас шок"},
    }},
    {"\U0001F44B", {
        {"\U0001F44B", true, "waving hand hello bye wave", "машущая рука привет пока"},
        {"\U0001F44D", true, "thumbs up like yes ok", "большой палец вверх нравится да класс"},
        {"\U0001F44E", true, "thumbs down dislike no", "большой палец вниз не нравится нет"},
        {"\U0001F44F", true, "clapping hands applause bravo", "аплодисменты хлопки браво"},
        {"\U0001F64C", true, "raising hands hooray celebration", "поднятые руки ура праздник"},
        {"\U0001F64F", true, "folded hands please thanks pray", "сложенные руки пожалуйста спасибо молитва"},
        {"\U0001F91D", true, "handshake deal agreement", "рукопожатие сделка договор"},
        {"\u270C\uFE0F", true, "victory hand peace", "победа мир виктория"},
        {"\U0001F91E", true, "crossed fingers luck hope", "скрещенные пальцы удача надежда"},
        {"\U0001F44C", true, "ok hand perfect", "жест окей отлично"},
        {"\U0001F4AA", true, "flexed biceps strong muscle", "бицепс сила мышцы"},
        {"\U0001F440", false, "eyes look see", "глаза смотреть взгляд"},
    }},
    {"\u2764\uFE0F", {
        {"\u2764\uFE0F", false, "red heart love", "красное сердце любовь"},
        {"\U0001F9E1", false, "orange heart love", "оранжевое сердце любовь"},
        {"\U0001F49B", false, "yellow heart love", "желтое сердце любовь"},
        {"\U0001F49A", false, "green heart love", "зеленое сердце любовь"},
        {"\U0001F499", false, "blue heart love", "синее сердце любовь"},
        {"\U0001F49C", false, "purple heart love", "фиолетовое сердце любовь"},
        {"\U0001F5A4", false, "black heart love", "черное сердце любовь"},
        {"\U0001F494", false, "broken heart sad", "разбитое сердце грусть"},
        {"\U0001F495", false, "two hearts love", "два сердца любовь"},
        {"\U0001F525", false, "fire hot flame lit", "огонь пламя жара"},
        {"\u2728", false, "sparkles shine magic", "блестки искры волшебство"},
        {"\U0001F389", false, "party popper celebration congratulations tada", "хлопушка праздник поздравляю"},
    }},
    {"\U0001F436", {
        {"\U0001F436", false, "dog face puppy pet", "морда собаки собака щенок"},
        {"\U0001F431", false, "cat face kitten pet", "морда кошки кошка котенок кот"},
        {"\U0001F42D", false, "mouse face", "морда мыши мышь"},
        {"\U0001F430", false, "rabbit face bunny", "морда кролика кролик заяц"},
        {"\U0001F98A", false, "fox", "лиса лисица"},
        {"\U0001F43B", false, "bear", "медведь"},
        {"\U0001F43C", false, "panda", "панда"},
        {"\U0001F428", false, "koala", "коала"},
        {"\U0001F42F", false, "tiger face", "морда тигра тигр"},
        {"\U0001F981", false, "lion", "лев"},
        {"\U0001F438", false, "frog", "лягушка"},
        {"\U0001F335", false, "cactus plant", "кактус растение"},
        {"\U0001F33B", false, "sunflower flower", "подсолнух цветок"},
    }},
    {"\U0001F3F3\uFE0F", {
        {"\U0001F3C1", false, "chequered flag finish race", "клетчатый флаг финиш гонка"},
        {"\U0001F6A9", false, "triangular flag", "треугольный флаг флажок"},
        {"\U0001F1FA\U0001F1E6", false, "flag ukraine", "флаг украина"},
        {"\U0001F1E9\U0001F1EA", false, "flag germany", "флаг германия"},
        {"\U0001F1EB\U0001F1F7", false, "flag france", "флаг франция"},
        {"\U0001F1EF\U0001F1F5", false, "flag japan", "флаг япония"},
        {"1\uFE0F\u20E3", false, "keycap one 1 number", "клавиша один 1 цифра"},
        {"2\uFE0F\u20E3", false, "keycap two 2 number", "клавиша два 2 цифра"},
    }},
};
// clang-format on

QString folded(QString s) {
  s = s.toLower();
  s.replace(QChar(0x0451), QChar(0x0435));  // ё as е
  return s;
}

const Emoji* find(const QString& emoji) {
  for (const Category& c : kCategories)
    for (const Emoji& e : c.items)
      if (QString::fromUtf8(e.text) == emoji) return &e;
  return nullptr;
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
  const QStringList wanted = folded(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (wanted.isEmpty()) return {};
  const bool russian = locale == QLatin1String("ru");
  QStringList out;
  for (const Category& c : kCategories) {
    for (const Emoji& e : c.items) {
      const QStringList words =
          folded(QString::fromUtf8(russian ? e.ru : e.en)).split(QLatin1Char(' '));
      const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) {
        return std::any_of(words.begin(), words.end(),
                           [&](const QString& k) { return k.startsWith(w); });
      });
      if (all) out << QString::fromUtf8(e.text);
    }
  }
  return out;
}

bool hasSkinTones(const QString& emoji) {
  const Emoji* e = find(emoji);
  return e && e->tones;
}

QString withSkinTone(const QString& emoji, int tone) {
  if (tone < 1 || tone > 5 || !hasSkinTones(emoji)) return emoji;
  // The tone follows the base character; a presentation selector after it goes.
  const QList<uint> points = emoji.toUcs4();
  QList<uint> out{points.first(), 0x1F3FBu + uint(tone - 1)};
  for (qsizetype i = 1; i < points.size(); ++i)
    if (points[i] != 0xFE0F) out << points[i];
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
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
  for (const Category& c : kCategories) {
    QStringList items;
    for (const Emoji& e : c.items) items << QString::fromUtf8(e.text);
    out << QVariantMap{{"icon", QString::fromUtf8(c.icon)}, {"items", items}};
  }
  return out;
}

QStringList EmojiCatalog::toneForms(const QString& emoji) const {
  if (!hasSkinTones(emoji)) return {emoji};
  QStringList out{emoji};
  for (int t = 1; t <= 5; ++t) out << withSkinTone(emoji, t);
  return out;
}

}  // namespace orlind::app
