/*
 * Holds what the sheets for polls, checklists and contact sharing work on. The draft classes store
 * raw field text and announce each real change; trimming and dropping blank fields happens only
 * when ready, poll or checklist reads them, so typing is never altered. ContactShareList loads the
 * contacts once its component is complete, keeps the pickable ones and derives its rows from them
 * and the search text.
 */
#include "features/chats/rich/rich_drafts.h"

#include "shell/phone_format.h"
#include "data/messaging/chat_state.h"
#include "features/chats/chat_screens_wiring.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {

// Order and repeated texts are kept: "Tea ", "" and "Milk" become "Tea" and "Milk".
QStringList filledTexts(const QStringList& texts) {
  QStringList out;
  for (const QString& t : texts) {
    const QString kept = t.trimmed();
    if (!kept.isEmpty()) out << kept;
  }
  return out;
}

// ---- the sheets' fields ---------------------------------------------------------

void FieldsDraft::setField(int index, const QString& text) {
  // Setting the same text again emits nothing, so a field bound both ways does not keep triggering
  // itself.
  if (index < 0 || index >= _fields.size() || _fields[index] == text) return;
  _fields[index] = text;
  emit changed();
}

void FieldsDraft::addField() {
  if (!canAdd()) return;
  _fields << QString();
  emit changed();
}

void FieldsDraft::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  emit changed();
}

void PollDraft::setQuestion(const QString& q) {
  if (q == _question) return;
  _question = q;
  emit changed();
}

// Blank fields do not count: "Yes", "" and "  " make one option, which is not enough.
bool PollDraft::ready() const { return !_question.trimmed().isEmpty() && filledTexts(_fields).size() >= 2; }

ChatPoll PollDraft::poll() const {
  ChatPoll p;
  p.question = _question.trimmed();
  // Option numbers follow the filtered list, not the sheet: with fields "A", "" and "B", B is
  // field 2 but option 1.
  p.options = filledTexts(_fields);
  return p;
}

void ChecklistDraft::setTitle(const QString& t) {
  if (t == _title) return;
  _title = t;
  emit changed();
}

ChatChecklist ChecklistDraft::checklist() const {
  ChatChecklist c;
  c.title = _title.trimmed();
  c.items = filledTexts(_fields);
  return c;
}

// ---- contact picker ----------------------------------------------------------

std::vector<Contact> contactShareMatches(const std::vector<Contact>& contacts, const QString& search) {
  const QString query = search.trimmed().toLower();
  if (query.isEmpty()) return contacts;
  // The phone is compared by digits alone, and only from three digits on. The limit also matters
  // for plain names: their digit string is empty, and every phone contains an empty string.
  const QString digits = phoneDigits(query);
  std::vector<Contact> out;
  for (const Contact& c : contacts) {
    if (c.name.value_or(QString()).toLower().contains(query) ||
        (digits.size() >= 3 && phoneDigits(c.phone).contains(digits)))
      out.push_back(c);
  }
  return out;
}

SharedContact sharedContactOf(const Contact& contact, const QString& shownPhone) {
  const QString name = contact.name.value_or(QString());
  return {name.isEmpty() ? shownPhone : name, contact.phone, contact.userId};
}

ContactShareList::ContactShareList(QObject* parent) : QObject(parent) {}

ContactShareList::ContactShareList(Ports ports, QObject* parent) : QObject(parent), _s(ports) {}

void ContactShareList::componentComplete() {
  wireOnce(_s, this, contactSharePorts);
  reload();
}

void ContactShareList::reload() {
  // Without its ports the list stays as it is, empty at first.
  if (!_s) return;
  _s->people->listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    if (!r) return;  // a failed list offers nobody
    // The chats may not be loaded yet; pickableContacts then gets a null pointer in place of the
    // list.
    const std::vector<ChatSummary>* chats = _s->chats.state().value ? &*_s->chats.state().value : nullptr;
    setContacts(pickableContacts(*r, chats));
  }));
}

void ContactShareList::setSearch(const QString& s) {
  if (s == _search) return;
  _search = s;
  emit searchChanged();
  // The rows depend on the search text, so they are announced along with it.
  emit rowsChanged();
}

void ContactShareList::setContacts(std::vector<Contact> contacts) {
  _contacts = std::move(contacts);
  emit rowsChanged();
}

// Filtered and built anew on each read, photos included; nothing is cached, so a change only has
// to emit rowsChanged.
QVariantList ContactShareList::rows() const {
  QVariantList out;
  for (const Contact& c : contactShareMatches(_contacts, _search)) {
    out << QVariantMap{{"userId", c.userId},
                       {"name", c.name.value_or(QString())},
                       {"phone", c.phone},
                       {"photo", jpegDataUrl(c.avatar)}};
  }
  return out;
}

}  // namespace orlind::app
