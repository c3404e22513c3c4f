/*
 * Turns a message's poll, checklist or contact payload into the plain map that QML draws. The
 * entry point picks the payload in a fixed order and hands on to its builder, which itself gives
 * an empty map when that payload is absent. Nothing is stored: tallies and permitted actions are
 * worked out afresh from the message on each call.
 */
#include "features/chats/rich/rich_faces.h"

#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace orlind::app {

int votePercent(int votes, int total) {
  if (total <= 0) return 0;
  // Each option is rounded by itself, so a poll need not add up to 100: one vote on each of three
  // options gives 33, 33 and 33.
  return static_cast<int>(std::lround(100.0 * votes / total));
}

QVariantMap pollFace(const ChatMessage& m, const QString& viewer, bool sendable) {
  if (!m.poll) return {};
  const ChatPoll& p = *m.poll;
  const std::optional<int> mine = p.voteOf(viewer);
  const int total = static_cast<int>(p.votes.size());
  // The counts go into the map even when this is false; hiding them is left to whoever draws it.
  const bool results = mine.has_value() || p.closed || m.outgoing;
  QVariantList options;
  for (int i = 0; i < p.options.size(); ++i) {
    const int count = p.countOf(i);
    // An empty `mine` equals no index, so without a vote no option is marked.
    options << QVariantMap{{"text", p.options[i]},
                           {"count", count},
                           {"share", total > 0 ? double(count) / total : 0.0},
                           {"percent", votePercent(count, total)},
                           {"mine", mine == i}};
  }
  return {{"kind", "poll"},
          {"question", p.question},
          {"closed", p.closed},
          {"own", m.outgoing},
          {"total", total},
          {"voted", mine.has_value()},
          {"resultsShown", results},
          {"canVote", !p.closed && sendable},
          {"canClose", m.outgoing && !p.closed && sendable},
          {"options", options}};
}

QVariantMap checklistFace(const ChatMessage& m, bool sendable) {
  if (!m.checklist) return {};
  const ChatChecklist& c = *m.checklist;
  QVariantList items;
  int done = 0;
  for (int i = 0; i < c.items.size(); ++i) {
    // Only indexes of existing items are counted, so the tally cannot exceed the total.
    const bool ticked = c.done.contains(i);
    done += ticked ? 1 : 0;
    items << QVariantMap{{"text", c.items[i]}, {"done", ticked}};
  }
  return {{"kind", "checklist"}, {"title", c.title},
          {"own", m.outgoing},   {"canTick", m.outgoing && sendable},
          {"done", done},        {"total", int(c.items.size())},
          {"items", items}};
}

QVariantMap contactFace(const ChatMessage& m, const QString& viewer) {
  if (!m.contact) return {};
  const SharedContact& c = *m.contact;
  return {{"kind", "contact"},
          {"name", c.name},
          {"phone", c.phone},
          {"userId", c.userId},
          {"onOrlind", c.onOrlind()},
          {"canWrite", c.onOrlind() && c.userId != viewer},
          // One's own card calls nobody.
          {"canCall", !c.phone.isEmpty() && !(c.onOrlind() && c.userId == viewer)}};
}

QVariantMap richFace(const ChatMessage& m, const QString& viewer, bool sendable) {
  // Comes first, so a payload still attached to a deleted message is not shown.
  if (m.deleted) return {};
  if (m.poll) return pollFace(m, viewer, sendable);
  if (m.checklist) return checklistFace(m, sendable);
  if (m.contact) return contactFace(m, viewer);
  return {};
}

}  // namespace orlind::app
