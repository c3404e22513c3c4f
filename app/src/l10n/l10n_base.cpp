/*
 * Evaluates catalogue messages: picks a text or plural form from one language's table, writes the
 * arguments into its slots and settles the reading direction. A key's index addresses both kKeys
 * and the language's texts, so the two must keep the same order. The protected helpers need a
 * valid index from their caller, while message() starts from a name and returns an error for an
 * unknown key or unfitting arguments.
 */
#include "l10n/l10n_base.h"

#include <QHash>
#include <QLocale>
#include <vector>

#include "l10n/plural_rules.h"

namespace orlind::app {
namespace {

using l10n_detail::ArgKind;
using l10n_detail::KeyInfo;
using l10n_detail::kKeyCount;
using l10n_detail::kKeys;

// Built on first use and then kept. Names in kKeys have to be unique: a repeated one would resolve
// to its last index.
const QHash<QString, int>& keysByName() {
  static const QHash<QString, int> byName = [] {
    QHash<QString, int> map;
    map.reserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) map.insert(QString::fromLatin1(kKeys[i].name), i);
    return map;
  }();
  return byName;
}

}  // namespace

// With name = "Ann", "Hi {name}, {x}" has its first slot at 3 to 8; "Hi " and "Ann" are written
// and the scan goes on at 9. {x} matches no argument, so its brace is copied and the rest follows,
// giving "Hi Ann, {x}". Inserted arguments are not scanned, so braces inside them stay as text.
QString fillSlots(const QString& text, const KeyInfo& key, const QString* args, int argCount) {
  QString out;
  out.reserve(text.size() + 16);
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    if (open < 0) break;
    const qsizetype close = text.indexOf(u'}', open + 1);
    if (close < 0) break;
    const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
    int slot = -1;
    for (int a = 0; a < key.argCount && a < argCount; ++a)
      if (name == QLatin1String(key.args[a].name)) slot = a;
    out += QStringView(text).mid(i, open - i);
    if (slot >= 0) {
      out += args[slot];
      i = close + 1;
    } else {
      out += u'{';  // not a slot: keep the brace and look on after it
      i = open + 1;
    }
  }
  out += QStringView(text).mid(i);
  return out;
}

// Digits, spaces and punctuation have no strong direction and are passed over: "12 (" before a
// Hebrew letter gives true, before a Latin one false. Decoding to UCS-4 joins surrogate pairs, so
// each character is judged whole.
bool startsRightToLeft(QStringView text) {
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
        return true;
      case QChar::DirL:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirLRI:
        return false;
      default:
        break;
    }
  }
  return false;
}

L10nBase::L10nBase(const l10n_detail::LanguageTable& table)
    : _table(&table),
      _rightToLeft(QLocale(QString::fromLatin1(table.localeName)).textDirection() == Qt::RightToLeft) {}

// Must run on the filled text, because an argument may supply the first letter. The mark itself
// counts as right-to-left, so a second pass adds none.
QString L10nBase::directed(QString text) const {
  if (_rightToLeft && !text.isEmpty() && !startsRightToLeft(text)) text.prepend(QChar(0x200F));
  return text;
}

QString L10nBase::localeName() const {
  return QString::fromLatin1(_table->localeName);
}

int L10nBase::keyCount() {
  return kKeyCount;
}

QString L10nBase::keyName(int key) {
  return key >= 0 && key < kKeyCount ? QString::fromLatin1(kKeys[key].name) : QString();
}

int L10nBase::keyIndex(QStringView name) {
  return keysByName().value(name.toString(), -1);
}

QStringList L10nBase::argumentNames(int key) {
  QStringList names;
  if (key < 0 || key >= kKeyCount) return names;
  for (int a = 0; a < kKeys[key].argCount; ++a)
    names << QString::fromLatin1(kKeys[key].args[a].name);
  return names;
}

bool L10nBase::isPlural(int key) {
  return key >= 0 && key < kKeyCount && kKeys[key].pluralArg >= 0;
}

QString L10nBase::_text(int key) const {
  return directed(QString::fromUtf8(_table->texts[key]));
}

QString L10nBase::_format(int key, std::initializer_list<QString> args) const {
  return directed(fillSlots(QString::fromUtf8(_table->texts[key]), kKeys[key], args.begin(),
                            static_cast<int>(args.size())));
}

// The count just selects the form; its text has to be among args to appear in the message. The key
// must be one for which isPlural() is true, since pluralSlot indexes the plural table.
QString L10nBase::_plural(int key, qint64 count, std::initializer_list<QString> args) const {
  const KeyInfo& info = kKeys[key];
  const char* form = selectPluralForm(_table->plurals[info.pluralSlot], localeName(), count);
  return directed(fillSlots(QString::fromUtf8(form), info, args.begin(), static_cast<int>(args.size())));
}

std::expected<QString, L10nError> L10nBase::message(QStringView key,
                                                    const QVariantList& args) const {
  const int index = keyIndex(key);
  if (index < 0)
    return std::unexpected(
        L10nError{L10nError::Kind::UnknownKey, QStringLiteral("no catalogue key \"%1\"").arg(key)});
  const KeyInfo& info = kKeys[index];
  if (args.size() != info.argCount)
    return std::unexpected(L10nError{L10nError::Kind::WrongArguments,
                                     QStringLiteral("\"%1\" takes %2 arguments, not %3")
                                         .arg(key)
                                         .arg(info.argCount)
                                         .arg(args.size())});
  std::vector<QString> texts;
  texts.reserve(args.size());
  qint64 count = 0;
  for (int a = 0; a < info.argCount; ++a) {
    const QVariant& value = args[a];
    // The plural argument must convert to a number whatever its kind, as it picks the form. Given
    // "007", an Int argument is written as "7", while a plural argument of another kind keeps
    // "007" and counts as 7.
    if (info.args[a].kind == ArgKind::Int || a == info.pluralArg) {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      if (!ok)
        return std::unexpected(
            L10nError{L10nError::Kind::WrongArguments,
                      QStringLiteral("\"%1\": argument \"%2\" must be a whole number")
                          .arg(key, QLatin1String(info.args[a].name))});
      if (a == info.pluralArg) count = n;
      texts.push_back(info.args[a].kind == ArgKind::Int ? QString::number(n) : value.toString());
    } else {
      texts.push_back(value.toString());
    }
  }
  const QString text = QString::fromUtf8(
      info.pluralArg >= 0 ? selectPluralForm(_table->plurals[info.pluralSlot], localeName(), count)
                          : _table->texts[index]);
  return directed(fillSlots(text, info, texts.data(), static_cast<int>(texts.size())));
}

}  // namespace orlind::app
