// A received program is not handed to the desktop when its file is tapped:
// the page says why instead.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "chat_page_screen.h"
#include "demo/fake_messaging_repository.h"
#include "features/chats/chat_page_controller.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

class FileOpenScreen : public testing::ChatPageScreen {};

TEST_F(FileOpenScreen, TappingAReceivedScriptDressedAsADocumentSaysItIsNotOpened) {
  QTemporaryDir files;
  const QString path = files.filePath("file-1");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho gotcha\n");
  }
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.chatId = kDemo;
  m.sentAt = repo().nextMessageTime();
  m.status = MessageStatus::Read;
  Attachment a;
  a.kind = AttachmentKind::File;
  a.mimeType = "application/pdf";
  a.fileName = "invoice.pdf";
  a.localPath = path;
  m.attachment = a;
  repo().seedMessages(kDemo, {m});
  open(420, "/chats/" + kDemo, 900);
  ASSERT_TRUE(shows("composer"));
  ChatPageController* page = controller();
  ASSERT_NE(page, nullptr);
  page->viewers()->mediaTapped(m.id);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = item("snack-bar-text");
    return t && t->isVisible() && !t->property("text").toString().isEmpty();
  }));
  EXPECT_EQ(item("snack-bar-text")->property("text").toString(),
            "This file could run a program on this computer, so it is not opened.");
  EXPECT_TRUE(QFile::exists(path));  // refused, not lost
}

}  // namespace
}  // namespace orlind::app
