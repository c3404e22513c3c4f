#include "data/messaging/message_content.h"

#include <QUrlQuery>

namespace orlind::app {

std::optional<int> ChatPoll::voteOf(const QString& userId) const {
  for (const PollVote& v : votes) {
    if (v.voter == userId) return v.option;
  }
  return std::nullopt;
}

int ChatPoll::countOf(int option) const {
  int n = 0;
  for (const PollVote& v : votes) n += v.option == option;
  return n;
}

ChatPoll ChatPoll::copyWith(std::optional<bool> c, std::optional<std::vector<PollVote>> v) const {
  ChatPoll p = *this;
  if (c) p.closed = *c;
  if (v) p.votes = std::move(*v);
  return p;
}

ChatChecklist ChatChecklist::toggled(int index) const {
  ChatChecklist c = *this;
  if (!c.done.remove(index)) c.done.insert(index);
  return c;
}

bool ChatLocation::liveAt(const QDateTime& time) const {
  if (!liveUntil || stopped) return false;
  return time < *liveUntil;
}

QUrl ChatLocation::mapsUri() const {
  QUrl url(QString::fromLatin1(kMapsSearchUrl));
  QUrlQuery q;
  q.addQueryItem("q", QString::number(lat, 'f', 6) + "," + QString::number(lon, 'f', 6));
  url.setQuery(q);
  return url;
}

QString keycapOf(int position) {
  if (position == 10) return QString::fromUtf8("\U0001F51F");
  if (position < 1 || position > 9) return {};
  return QString::number(position) + QString::fromUtf8("\uFE0F\u20E3");
}

QString pollFallbackText(const ChatPoll& poll, const QString& voteHint,
                         const std::optional<QString>& closedLabel) {
  QStringList lines;
  QString first = QString::fromUtf8("📊 ") + poll.question;
  if (closedLabel) first += " (" + *closedLabel + ")";
  lines << first;
  for (int i = 0; i < poll.options.size(); ++i) lines << keycapOf(i + 1) + " " + poll.options[i];
  if (!closedLabel) lines << voteHint;
  return lines.join('\n');
}

QString checklistFallbackText(const ChatChecklist& checklist) {
  QStringList lines;
  lines << (QString::fromUtf8("☑️ ") + checklist.title).trimmed();
  for (int i = 0; i < checklist.items.size(); ++i) {
    lines << QString::fromUtf8(checklist.done.contains(i) ? "✅" : "⬜") + " " + checklist.items[i];
  }
  return lines.join('\n');
}

QString contactFallbackText(const SharedContact& contact, const std::optional<QString>& phoneShown) {
  const QString phone = phoneShown.value_or(contact.phone);
  const QString head = QString::fromUtf8("👤 ") + contact.name;
  return phone.isEmpty() ? head : head + "\n" + phone;
}

QString locationFallbackText(const ChatLocation& location, const QString& title) {
  return QString::fromUtf8("📍 ") + title + "\n" + location.mapsUri().toString();
}

}  // namespace orlind::app
