#pragma once

// Pages made ahead of their opening. A screen that opens often and costs much to make (the
// conversation) keeps one instance made in the background, in the engine's incubation slices
// between frames: bound to nothing and shown nowhere, under a hidden holder in the window's tree
// (its items meet the window as they are made, not all at once when it is taken). The first is
// made once someone uses the window (its first input), the page host that opens the screen next
// takes it in place of making one, and another is made once the window has been idle a while. A
// spare has shown nothing before it is taken, so it is as new as a page made at the opening; a
// taken page is never given back or used for another opening.
//
// One spare per screen and engine, however many offer to make it (each chat list offers the
// conversation). A spare lives as long as the offer it was made for; a taken one is its host's.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QTimer>
#include <QUrl>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orlind::app {

class ScreenSpares : public QObject {
  Q_OBJECT
 public:
  // How long the window stays without a frame before a spare is made (after the first, which
  // waits for the window's first input): the spare's slices never fall among the frames of a
  // scroll or of a page's first moments.
  static constexpr int kIdleMs = 500;
  // After a spare was taken, the new one waits at least this long.
  static constexpr int kAgainMs = 1500;
  // A window that never rests (a running animation) waits no longer than this for its spare.
  static constexpr int kMostIdleWaitMs = 4000;

  // The spares of `engine`, made with it as its child.
  static ScreenSpares& of(QQmlEngine& engine);
  // For QML: the same object; the engine does not own it.
  static ScreenSpares* create(QQmlEngine* qml, QJSEngine* js);
  ~ScreenSpares() override;

  // `owner` offers to make spares of `component`'s screen while `window` shows it; the offer ends
  // with `owner`, its spare with it. An offer for a screen that already has one waits as the next.
  void offer(QQmlComponent* component, QQuickWindow* window, QObject* owner);

  // The spare page of `url`, now `host`'s child and shown, still at the size it was made at (the
  // host fits it once it has a size of its own); null when none is ready.
  Q_INVOKABLE QQuickItem* take(const QUrl& url, QQuickItem* host);
  // The size the next page of `url` will most likely be shown at (the pane a chat opens in):
  // the spares are made at it. Each taking tells it again.
  Q_INVOKABLE void expectSize(const QUrl& url, const QSizeF& size);
  // A taken page whose host no longer shows it: it goes as a loader's page goes.
  Q_INVOKABLE void discard(QQuickItem* page);
  // A spare of `url` is ready to be taken.
  Q_INVOKABLE bool holds(const QUrl& url) const;
  // The spare itself (for tests), null when none is ready.
  QQuickItem* spareOf(const QUrl& url) const;

 signals:
  void spareReady(const QUrl& url);

 private:
  struct Screen;
  class Making;
  explicit ScreenSpares(QQmlEngine& engine);
  Screen& screen(const QUrl& url);
  void schedule(Screen& s, int waitMs);
  void make(Screen& s);
  void made(Screen& s, QObject* object);
  // The hidden item of `window` the spares are made under: a focus scope of its own, so a
  // spare's focused item takes no focus from the window while it waits.
  static QQuickItem* holderIn(QQuickWindow* window);
  void finish(Screen& s);
  void dropSpare(Screen& s);
  static void release(QQuickItem* page, QQmlContext* context);
  void ownerGone(const QUrl& url, QObject* owner);

  QQmlEngine& _engine;
  QHash<QUrl, Screen*> _screens;
  // The pages handed out, which discard takes back, each with the context it was made in.
  struct Taken {
    QPointer<QQuickItem> page;
    QPointer<QQmlContext> context;
  };
  QList<Taken> _taken;
};

}  // namespace orlind::app
