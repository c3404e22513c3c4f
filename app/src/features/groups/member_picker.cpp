/*
 * Turns the contact list, the chosen ids, the ids to leave out and the search text into what the
 * member picker shows. Titles feed the search, the chips and the rows alike, so a contact is found
 * by the same text it is shown under. Nothing is kept between calls; each change needs a new view.
 */
#include "features/groups/member_picker.h"

#include <QVariantMap>

#include "shell/phone_format.h"

namespace orlind::app {
namespace {

QString avatarUrl(const std::optional<QByteArray>& avatar) {
  if (!avatar || avatar->isEmpty()) return {};
  return "data:image/jpeg;base64," + QString::fromLatin1(avatar->toBase64());
}

}  // namespace

QString pickerTitle(const Contact& contact) {
  const QString name = contact.name.value_or(QString()).trimmed();
  if (!name.isEmpty()) return name;
  return contact.phone.isEmpty() ? QString() : formatPhone(contact.phone);
}

bool pickerMatches(const Contact& contact, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  if (pickerTitle(contact).toLower().contains(q)) return true;
  const QString digits = phoneDigits(q);
  // The digits must not be empty: a search for "anna" has none, and every number contains the
  // empty string, so all contacts would match.
  return !digits.isEmpty() && phoneDigits(contact.phone).contains(digits);
}

QStringList toggledChoice(const QStringList& selected, const QString& id) {
  QStringList next = selected;
  if (next.contains(id)) {
    next.removeAll(id);
  } else {
    next << id;
  }
  return next;
}

PickerView pickerView(const std::vector<Contact>& contacts, const QStringList& selected,
                      const QStringList& exclude, const QString& query) {
  PickerView view;
  // Chips look through all contacts, not the filtered rows, so a choice stays visible while a
  // search hides its row.
  for (const QString& id : selected) {
    QString label;
    for (const Contact& c : contacts) {
      if (c.userId == id) {
        label = pickerTitle(c);
        break;
      }
    }
    view.chips.push_back({id, label});
  }
  int candidates = 0;
  for (const Contact& c : contacts) {
    if (exclude.contains(c.userId)) continue;
    // Counted before the search is applied, which tells an empty list of candidates from a search
    // that found none.
    ++candidates;
    if (!pickerMatches(c, query)) continue;
    // The number goes below only when the title is a name; otherwise the title already is the
    // number.
    const bool named = !c.name.value_or(QString()).trimmed().isEmpty();
    view.rows.push_back({.id = c.userId,
                         .title = pickerTitle(c),
                         .subtitle = named && !c.phone.isEmpty() ? formatPhone(c.phone) : QString(),
                         .checked = selected.contains(c.userId),
                         .avatar = avatarUrl(c.avatar)});
  }
  if (candidates == 0) {
    view.emptyKey = contacts.empty() ? "groupNoContacts" : "groupAllContactsInGroup";
  } else if (view.rows.empty()) {
    view.emptyKey = "groupNothingFound";
  }
  return view;
}

}  // namespace orlind::app
