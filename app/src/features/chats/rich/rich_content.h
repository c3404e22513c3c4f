#pragma once

// The chat page's polls, checklists and contact cards: sending them from their
// sheets, and what their bubbles do (vote, close, tick, write to the contact).
// Bubbles change nothing by themselves: they show what the repository reports.

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/rich/rich_drafts.h"

namespace orlind::app {

class AppRouter;

// The ticks a tap on a checklist builds on. `reported` is what the repository
// last reported; `sent` the last set sent for it (none when nothing was), sent
// over `sentOver`, with `inFlight` calls not yet answered. While the sent set has
// not come back, taps build on it, so two quick taps keep both ticks.
QSet<int> checklistBasis(const QSet<int>& reported, const std::optional<QSet<int>>& sent,
                         const QSet<int>& sentOver, int inFlight);

class RichContent : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  // `content` sends and changes polls, checklists and cards, `router` opens a card's chat;
  // none on a page made without the app.
  RichContent(ChatPageSite& page, SessionPort<RichContentPort>* content, AppRouter* router,
              QObject* parent);

  // The sheets' sends. On success `sent` names the kind ("poll", "checklist",
  // "contact"); on failure the page shows errServer and the sheet may try again.
  Q_INVOKABLE void sendPoll(orlind::app::PollDraft* draft, const QString& voteHint);
  Q_INVOKABLE void sendChecklist(orlind::app::ChecklistDraft* draft);
  // A picked contact: named by its name, else by its formatted phone.
  Q_INVOKABLE void sendContact(const QString& userId, const QString& name, const QString& phone);

  // A tap on an option of an open poll: the viewer's own vote again withdraws it.
  Q_INVOKABLE void vote(const QString& messageId, int option);
  // Closes the viewer's own poll with the fallback of the closed poll.
  Q_INVOKABLE void closePoll(const QString& messageId, const QString& voteHint,
                             const QString& closedLabel);
  // A tap on an item of the viewer's own checklist.
  Q_INVOKABLE void tick(const QString& messageId, int index);
  // "Message" on a card: the chat with the card's account.
  Q_INVOKABLE void writeTo(const QString& messageId);
  // The "tel" address of a card's phone; empty without one.
  Q_INVOKABLE QString callAddress(const QString& messageId) const;

 signals:
  void sent(const QString& kind);
  void sendFailed(const QString& kind);
  // A catalogue key for the page's snack bar.
  void snack(const QString& key);

 private:
  const ChatMessage* message(const QString& id) const;
  void sendGated(const QString& kind,
                 std::function<void(RichContentPort&, Reply<ChatMessage>)> call,
                 std::function<void(MessagingResult<ChatMessage>)> landed);
  QString viewer() const;
  ChatPageSite& _page;
  SessionPort<RichContentPort>* const _content;
  AppRouter* const _router;
  struct Ticks {
    std::optional<QSet<int>> sent;
    QSet<int> over;
    int inFlight = 0;
  };
  QHash<QString, Ticks> _ticks;
};

}  // namespace orlind::app
