// Names and texts written by peers are shown as they are, never as markup, and the
// QML engine loads nothing from the network: a hostile name or message holding
// "<img src=http://...>" reaches none of its sender's servers, wherever it is drawn.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>

#include "chat_page_screen.h"
#include "shell/invite_link.h"
#include "shell/local_only_network.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/safety/peer_trust.h"

namespace orlind::app {
namespace {

using testing::drain;

const QString kDemo = FakeMessagingRepository::kDemoUserId;

class RemoteContent : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    ASSERT_TRUE(_server.listen(QHostAddress::LocalHost));
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = _server.nextPendingConnection()) {
        ++_connections;
        s->close();
        s->deleteLater();
      }
    });
  }
  // Markup that fetches a picture from the test's server when drawn as rich text.
  QString hostile(const QString& what, const QString& tail) const {
    return QStringLiteral("<img src=\"http://127.0.0.1:%1/%2.png\" width=8 height=8><b>%3</b>")
        .arg(_server.serverPort())
        .arg(what, tail);
  }
  // Every text item of the window (the overlay's dialogs and sheets included) that
  // holds raw markup draws it as plain text; a failure names the item's place.
  void expectMarkupShownPlain(const char* where) {
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      const bool text = i->inherits("QQuickText") || i->inherits("QQuickTextEdit");
      if (text && i->property("text").toString().contains("<img")) {
        QString path;
        for (QQuickItem* p = i; p; p = p->parentItem()) {
          if (!p->objectName().isEmpty()) path = p->objectName() + "/" + path;
        }
        EXPECT_EQ(i->property("textFormat").toInt(), 0)
            << where << ": " << path.toStdString() << " " << i->metaObject()->className();
        ++_hostileShown;
      }
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(_harness->window()->contentItem());
  }

  QTcpServer _server;
  int _connections = 0;
  int _hostileShown = 0;
};

TEST_F(RemoteContent, HostileNamesAndTextsAreShownPlainAndNothingIsFetched) {
  const QString name = hostile("name", "Eve");
  const QString text = hostile("text", "hello");
  repo().setPeerName(kDemo, name);
  const QString id = repo().receive(kDemo, text).id;
  std::optional<MessagingResult<QString>> group;
  repo().createGroup(hostile("group", "Climbers"), {kDemo}, std::nullopt, [&](auto r) { group = r; });
  drain();
  ASSERT_TRUE(group && *group);

  // The chat list's rows (title and subtitle) beside the open chat: its header and bubble.
  ASSERT_NO_FATAL_FAILURE(open(1100, chatRoute(kDemo)));
  ASSERT_TRUE(shows("text-" + id));
  ASSERT_TRUE(shows("chat-title"));
  expectMarkupShownPlain("chat list and chat");

  // The reply banner above the composer.
  ChatPageController* page = controller();
  ASSERT_NE(page, nullptr);
  page->composer()->startReply(id);
  ASSERT_TRUE(shows("reply-banner"));
  expectMarkupShownPlain("reply banner");

  // A dialog titled with the peer's name, and the chat's own question naming them.
  clickSettled("chat-menu");
  clickSettled("chat-block");
  ASSERT_TRUE(shows("safety-block-cancel"));
  expectMarkupShownPlain("block dialog");
  clickSettled("safety-block-cancel");
  ASSERT_TRUE(gone("safety-block-cancel"));
  clickSettled("chat-menu");
  clickSettled("chat-delete");
  ASSERT_TRUE(shows("delete-chat-confirm"));
  expectMarkupShownPlain("delete dialog");
  clickSettled("delete-chat-cancel");
  ASSERT_TRUE(gone("delete-chat-confirm"));

  // The safety number page, which names the peer in its explanation.
  router().go(safetyNumberLocation(kDemo));
  step(kStep);
  ASSERT_TRUE(shows("safety-explain"));
  expectMarkupShownPlain("safety number page");

  // The contacts page's rows.
  router().go("/contacts");
  step(kStep);
  ASSERT_TRUE(shows("contacts-page"));
  expectMarkupShownPlain("contacts");

  // The join page's preview of a group by its link.
  std::optional<MessagingResult<QString>> link;
  repo().groupInviteLink(**group, false, [&](auto r) { link = r; });
  drain();
  ASSERT_TRUE(link && *link);
  router().go(joinLocation(**link));
  step(kStep);
  ASSERT_TRUE(shows("join-name"));
  expectMarkupShownPlain("join page");
  EXPECT_GE(_hostileShown, 8) << "the hostile texts were drawn in each place";

  // A remote picture loaded on purpose is refused, without a connection, by the time
  // the picture reports its error: whatever asked before it was refused too.
  auto* factory = dynamic_cast<LocalOnlyNetworkAccessFactory*>(
      _harness->window()->engine()->networkAccessManagerFactory());
  ASSERT_NE(factory, nullptr);
  QQmlComponent canary(_harness->window()->engine());
  canary.setData(QStringLiteral("import QtQuick\nImage { source: \"http://127.0.0.1:%1/canary.png\" }")
                     .arg(_server.serverPort())
                     .toUtf8(),
                 QUrl());
  std::unique_ptr<QObject> image(canary.create());
  ASSERT_NE(image, nullptr) << canary.errorString().toStdString();
  qobject_cast<QQuickItem*>(image.get())->setParentItem(_harness->window()->contentItem());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return image->property("status").toInt() == 3; }))  // Image.Error
      << "status " << image->property("status").toInt();
  EXPECT_GE(factory->refusedCount(), 1);
  drain();
  EXPECT_EQ(_connections, 0);
}

TEST(LocalOnlyNetwork, OnlyTheAppsOwnSchemesAreLocal) {
  for (const char* url : {"qrc:/Orlind/App/Main.qml", "file:///tmp/a.png", "data:image/png;base64,AAAA"}) {
    EXPECT_TRUE(isLocalUrl(QUrl(url))) << url;
  }
  for (const char* url : {"http://127.0.0.1/a.png", "https://example.org/a.png", "ftp://example.org/a",
                          "//example.org/a.png", "image://icon/x"}) {
    EXPECT_FALSE(isLocalUrl(QUrl(url))) << url;
  }
}

}  // namespace
}  // namespace orlind::app
