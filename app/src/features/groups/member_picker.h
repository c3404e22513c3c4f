#pragma once

// The searchable multi-select of contacts the group screens share: the rows
// of the contacts left after `exclude` that match the search, and the chips of
// the chosen ids in the order they were chosen. Pure functions; the screen's
// controller holds the choice and hands each change back.

#include <QStringList>
#include <QVariantList>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// The search filter: the trimmed, lower-cased query is found in the shown
// name, or its digits (when it has any) in the digits of the number.
bool pickerMatches(const Contact& contact, const QString& query);
// `selected` with `id` removed when present, else added at the end.
QStringList toggledChoice(const QStringList& selected, const QString& id);
// The trimmed name, else the formatted number; "" when neither (the screen
// shows its "unknown number" text).
QString pickerTitle(const Contact& contact);

// A chosen member; `label` is "" for an unknown number.
struct PickerChip {
  QString id;
  QString label;
};
// An offered contact; `subtitle` is "" when none, `avatar` a data URL or "".
struct PickerRow {
  QString id;
  QString title;
  QString subtitle;
  bool checked = false;
  QString avatar;
};

struct PickerView {
  std::vector<PickerChip> chips;
  std::vector<PickerRow> rows;
  // "groupNoContacts", "groupAllContactsInGroup", "groupNothingFound" or "".
  QString emptyKey;
};
PickerView pickerView(const std::vector<Contact>& contacts, const QStringList& selected,
                      const QStringList& exclude, const QString& query);

}  // namespace orlind::app
