#pragma once

// The structured message kinds and the plain-text fallbacks they carry for
// clients that cannot show them.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace orlind::app {

// The public map service whose search page a shared location links to; its
// query parameter "q" takes "lat,lon".
inline constexpr const char* kMapsSearchUrl = "https://maps.google.com/maps";

struct PollVote {
  QString voter;
  int option = 0;
  bool operator==(const PollVote&) const = default;
};

struct ChatPoll {
  QString question;
  QStringList options;  // at most 10
  bool closed = false;
  std::vector<PollVote> votes;

  std::optional<int> voteOf(const QString& userId) const;
  int countOf(int option) const;
  ChatPoll copyWith(std::optional<bool> closed, std::optional<std::vector<PollVote>> votes) const;
  bool operator==(const ChatPoll&) const = default;
};

struct ChatChecklist {
  QString title;
  QStringList items;
  QSet<int> done;

  // A copy with `index` ticked when it was not, and unticked when it was.
  ChatChecklist toggled(int index) const;
  bool operator==(const ChatChecklist&) const = default;
};

struct ChatLocation {
  double lat = 0;
  double lon = 0;
  double accuracyM = 0;
  std::optional<QDateTime> liveUntil;  // UTC; none for a one-time location
  bool stopped = false;
  QString label;

  bool liveAt(const QDateTime& time) const;
  QUrl mapsUri() const;
  bool operator==(const ChatLocation&) const = default;
};

struct SharedContact {
  QString name;
  QString phone;   // empty when none
  QString userId;  // empty when the person has no account
  bool onOrlind() const { return !userId.isEmpty(); }
  bool operator==(const SharedContact&) const = default;
};

// "📊 question", then one line per option with its keycap, then the vote
// hint; a closed poll names the closed mark after the question and has no hint.
QString pollFallbackText(const ChatPoll& poll, const QString& voteHint,
                         const std::optional<QString>& closedLabel = std::nullopt);
QString checklistFallbackText(const ChatChecklist& checklist);
QString contactFallbackText(const SharedContact& contact,
                            const std::optional<QString>& phoneShown = std::nullopt);
QString locationFallbackText(const ChatLocation& location, const QString& title);
// The keycap emoji of positions 1 to 10.
QString keycapOf(int position);

}  // namespace orlind::app
