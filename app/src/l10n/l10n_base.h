// The untyped half of the catalogue: one language's table and the evaluation of its messages.
// The typed catalogue L10n (generated, l10n_catalogue.h) derives from it with one member per
// key; screens use that. This half serves the QML object, lookups and checks by key name.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <expected>
#include <initializer_list>

#include "l10n/l10n_error.h"
#include "l10n/l10n_tables.h"

namespace orlind::app {

class L10nBase {
 public:
  virtual ~L10nBase() = default;
  L10nBase(const L10nBase&) = delete;
  L10nBase& operator=(const L10nBase&) = delete;

  // The two-letter code of the catalogue's language: the locale of its plural rule and of
  // the dates its callers format.
  QString localeName() const;

  // Every key of the catalogue, in catalogue order.
  static int keyCount();
  static QString keyName(int key);
  // The key's index, or -1 for a name that is not a key.
  static int keyIndex(QStringView name);
  static QStringList argumentNames(int key);
  static bool isPlural(int key);

  // The message of a key by name, its arguments in the key's order: texts as they are, whole
  // numbers from anything that converts to one, values of any kind by their text form.
  std::expected<QString, L10nError> message(QStringView key, const QVariantList& args) const;

 protected:
  explicit L10nBase(const l10n_detail::LanguageTable& table);

  QString _text(int key) const;
  QString _format(int key, std::initializer_list<QString> args) const;
  QString _plural(int key, qint64 count, std::initializer_list<QString> args) const;

 private:
  // A message of a right-to-left language that does not begin with a right-to-left
  // letter (a name, a number's word, the product name) gets a right-to-left mark in
  // front, so that its paragraph reads from the right as the language does.
  QString directed(QString text) const;

  const l10n_detail::LanguageTable* _table;
  bool _rightToLeft = false;
};

// True when the first letter of `text` with a direction is right-to-left; false also for
// a text with no such letter.
bool startsRightToLeft(QStringView text);

// Writes args into a text's {name} slots; braces that name no argument stay as they are.
QString fillSlots(const QString& text, const l10n_detail::KeyInfo& key, const QString* args,
                  int argCount);

}  // namespace orlind::app
