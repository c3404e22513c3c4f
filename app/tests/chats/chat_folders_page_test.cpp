#include <gtest/gtest.h>

#include <QTest>

#include "demo_root_view.h"
#include "features/chat_list/chat_folders_page.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

ChatSummary chat(const char* id, qint64 at, bool pinned = false, bool archived = false) {
  ChatSummary c;
  c.id = id;
  c.lastAt = QDateTime::fromMSecsSinceEpoch(at);
  c.pinned = pinned;
  c.archived = archived;
  return c;
}

QStringList ids(const std::vector<ChatSummary>& chats) {
  QStringList out;
  for (const ChatSummary& c : chats) out << c.id;
  return out;
}

TEST(FolderRules, ChoicesLeaveOutArchivedChatsAndPutPinnedFirst) {
  EXPECT_EQ(ids(folderChoices({chat("old", 1), chat("arch", 9, false, true), chat("new", 5),
                               chat("pin", 0, true), chat("arch-pin", 9, true, true)})),
            QStringList({"pin", "new", "old"}));
  const struct {
    const char* name;
    QStringList chosen;
    bool ok;
  } cases[] = {
      {"Work", {"a"}, true},    {"  Work ", {"gone"}, true},  // an id the list no longer shows counts
      {"", {"a"}, false},       {"   \t", {"a"}, false},      {"Work", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(canSaveFolder(c.name, c.chosen), c.ok) << c.name;
}

// The root view with three demo chats, the third archived.
class FolderScreens : public testing::DemoRootView {
 protected:
  void SetUp() override {
    DemoRootView::SetUp();
    repo().receive("p1", "one");
    repo().receive("p2", "two");
    repo().receive("p3", "three");
    repo().setChatFlags("p3", true, std::nullopt, std::nullopt);
    testing::drain();
  }
  void open(const QString& location) {
    ASSERT_NO_FATAL_FAILURE(load(location));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _scope.read(chatListProvider).hasValue(); }));
  }
  ChatTabState& tabs() { return _scope.read(chatTabStateProvider); }
  ChatFolders& folders() { return *tabs().folders(); }
  bool showing(const QString& name, bool shown = true) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = this->shown(name);
      if (!i) i = _harness->find(name);
      return shown ? i && i->isVisible() && i->height() > 0 : !i || !i->isVisible() || i->height() == 0;
    });
  }
  bool enabled(const QString& name) {
    QQuickItem* i = _harness->find(name);
    return i && i->isEnabled();
  }
  void clickWhenStill(const QString& name) {
    ASSERT_TRUE(showing(name)) << name.toStdString();
    DemoRootView::clickWhenStill(name);
  }
  void typeName(const QString& text) {
    clickWhenStill("folder-name");
    _harness->typeText(text);
  }
};

// What goes into a folder and what stays: a table of editor steps over the demo chats.
TEST_F(FolderScreens, EditorMembershipRules) {
  open("/chats");
  const ChatFolder kept = folders().add("Kept", {"p3", "gone"}, 1000);  // archived and vanished chats

  struct Step {
    const char* folder;      // "" for a new folder
    const char* name;        // typed name (replaces the start)
    QStringList toggles;     // chats ticked or unticked, in order
    QStringList chosen;      // the editor's set afterwards
    bool canSave;
  };
  const Step steps[] = {
      {"", "", {}, {}, false},
      {"", "Work", {}, {}, false},
      {"", "   ", {"p1"}, {"p1"}, false},
      {"", "Work", {"p2", "p1"}, {"p2", "p1"}, true},
      {"", "Work", {"p1", "p2", "p1", "p1"}, {"p2", "p1"}, true},  // untick and tick again: to the end
      {"", "Work", {"p1", "p1"}, {}, false},
      {"kept", "Kept", {}, {"p3", "gone"}, true},             // hidden ids keep the folder saveable
      {"kept", "Kept", {"p1"}, {"p3", "gone", "p1"}, true},
  };
  for (const Step& s : steps) {
    ChatFolderEditor editor(chatFolderEditorPorts(_scope),
                            QString(s.folder) == "kept" ? kept.id : QString());
    // The list offers the unarchived chats only.
    QStringList offered;
    for (const FolderChoiceLine& c : editor.chats()->rows()) offered << c.chatId;
    EXPECT_FALSE(offered.contains("p3"));
    EXPECT_TRUE(offered.contains("p1") && offered.contains("p2"));
    editor.setName(s.name);
    for (const QString& t : s.toggles) editor.toggle(t);
    EXPECT_EQ(editor.chosen(), s.chosen) << s.name << " " << s.toggles.join(",").toStdString();
    EXPECT_EQ(editor.canSave(), s.canSave) << s.name << " " << s.toggles.join(",").toStdString();
  }

  // Saving an edit keeps the hidden ids and the order; a new folder becomes the selected tab.
  {
    ChatFolderEditor editor(chatFolderEditorPorts(_scope), kept.id);
    editor.toggle("p2");
    editor.setName("  Kept again ");
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(folders().find(kept.id)->chatIds, QStringList({"p3", "gone", "p2"}));
    EXPECT_EQ(folders().find(kept.id)->name, "Kept again");
    EXPECT_EQ(tabs().selected(), "all");
  }
  {
    ChatFolderEditor editor(chatFolderEditorPorts(_scope), {});
    editor.setName(QString(30, 'x'));
    EXPECT_EQ(editor.name().size(), ChatFolderEditor::kNameLimit);
    editor.toggle("p1");
    ASSERT_TRUE(editor.save());
    ASSERT_EQ(folders().folders().size(), 2u);
    EXPECT_EQ(tabs().selected(), folders().folders().back().tabId());
  }
  // An editor for a folder that went meanwhile makes a new one instead of reviving it.
  ChatFolderEditor stale(chatFolderEditorPorts(_scope), "no-such-folder");
  EXPECT_FALSE(stale.editing());
  EXPECT_TRUE(stale.chosen().isEmpty());
}

TEST_F(FolderScreens, CreatingFromTheSettingsSelectsTheNewTabAndRowsReorderByTheirHandle) {
  open("/settings/folders");
  useTheme("light");
  ASSERT_TRUE(showing("chat-folders-page"));
  EXPECT_TRUE(showing("folders-none"));
  EXPECT_TRUE(showing("folders-mine", false));
  const QString hint = _harness->find("chat-folders-hint")->property("text").toString();
  EXPECT_TRUE(hint.contains("All, Unread, Personal, Groups are always there")) << hint.toStdString();

  // A name of blanks or no chat keeps the save button off.
  clickWhenStill("folder-create");
  ASSERT_TRUE(showing("folder-name"));
  EXPECT_TRUE(showing("folder-editor-delete", false));
  EXPECT_FALSE(enabled("folder-save"));
  typeName("   ");
  clickWhenStill("folder-chat-p1");
  EXPECT_FALSE(enabled("folder-save"));
  typeName("Family and friends, all of them");  // more than 24: the field stops at 24
  EXPECT_TRUE(QmlHarness::waitFor([&] { return enabled("folder-save"); }));
  EXPECT_EQ(_harness->find("folder-name")->property("length").toInt(), 24);
  EXPECT_TRUE(showing("folder-chat-p2"));
  EXPECT_FALSE(_harness->find("folder-chat-p3"));  // archived
  EXPECT_TRUE(_harness->saveCheckedPng("chat_folder_editor_light", {"folder-name", "folder-chat-p1"}));
  clickWhenStill("folder-save");
  ASSERT_TRUE(showing("folder-name", false));
  ASSERT_EQ(folders().folders().size(), 1u);
  const ChatFolder first = folders().folders().front();
  EXPECT_EQ(first.name, QString("   Family and friends, all of them").left(24).trimmed());
  EXPECT_EQ(first.chatIds, QStringList({"p1"}));
  EXPECT_EQ(tabs().selected(), first.tabId());

  // One folder: the heading without the drag hint; two: with it.
  ASSERT_TRUE(showing("folder-" + first.id));
  EXPECT_TRUE(showing("folders-mine"));
  EXPECT_TRUE(showing("folders-reorder-hint", false));
  EXPECT_EQ(_harness->find("folder-count-" + first.id)->property("text").toString(), "1 chat");
  const ChatFolder second = folders().add("Second", {"p1", "p2"}, 2000);
  const ChatFolder third = folders().add("Third", {"p2"}, 3000);
  ASSERT_TRUE(showing("folder-" + third.id));
  EXPECT_TRUE(showing("folders-reorder-hint"));
  EXPECT_EQ(_harness->find("folder-count-" + second.id)->property("text").toString(), "2 chats");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_folders_page_light", {"folder-" + first.id, "folders-reorder-hint"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_folders_page_dark", {"folder-" + first.id, "folders-reorder-hint"}));

  // Pressing the row itself drags nothing; the handle moves the first folder to the end.
  QQuickItem* row = _harness->find("folder-" + first.id);
  const QPoint onRow = row->mapToScene(QPointF(40, row->height() / 2)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, onRow);
  QTest::mouseMove(_harness->window(), onRow + QPoint(0, 150));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, onRow + QPoint(0, 150));
  testing::drain();
  if (_harness->find("folder-name") && _harness->find("folder-name")->isVisible()) {
    clickWhenStill("folder-editor-back");  // the press was a tap: the editor opened; nothing moved
  }
  ASSERT_EQ(folders().folders().front().id, first.id);

  QQuickItem* handle = _harness->find("folder-drag-" + first.id);
  const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, from);
  for (int dy = 10; dy <= 140; dy += 10) QTest::mouseMove(_harness->window(), from + QPoint(0, dy));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, from + QPoint(0, 140));
  testing::drain();
  ASSERT_EQ(folders().folders().size(), 3u);
  EXPECT_EQ(folders().folders()[0].id, second.id);
  EXPECT_EQ(folders().folders()[1].id, third.id);
  EXPECT_EQ(folders().folders()[2].id, first.id);

  // A row's delete button asks first; cancelling keeps the folder.
  clickWhenStill("folder-delete-" + third.id);
  clickWhenStill("folder-delete-cancel");
  EXPECT_TRUE(showing("folder-delete-cancel", false));
  EXPECT_TRUE(folders().find(third.id).has_value());
  clickWhenStill("folder-delete-" + third.id);
  clickWhenStill("folder-delete-confirm");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !folders().find(third.id); }));
}

TEST_F(FolderScreens, EditingFromATabMenuAndDeletingFromTheEditor) {
  const ChatFolder work = folders().add("Work", {"p3"}, 1000);  // its only chat is archived
  open("/chats");
  ASSERT_TRUE(showing("chat-tab-" + work.tabId()));
  // Selected from elsewhere, the tab is scrolled into the narrow list's strip.
  tabs().select(work.tabId());
  QQuickItem* tab = nullptr;
  QQuickItem* strip = _harness->find("chat-folder-tabs");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    tab = _harness->find("chat-tab-" + work.tabId());
    const QRectF r = tab ? tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height())) : QRectF();
    return tab && strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())).contains(r);
  }));
  QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                    tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
  clickWhenStill("folder-action-edit");
  ASSERT_TRUE(showing("folder-name"));
  EXPECT_EQ(_harness->find("folder-name")->property("text").toString(), "Work");
  EXPECT_FALSE(_harness->find("folder-name")->hasActiveFocus());
  EXPECT_TRUE(enabled("folder-save"));  // the archived chat still counts
  EXPECT_TRUE(showing("folder-editor-delete"));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_folder_editor_dark", {"folder-name", "folder-chat-p1"}));

  // Cancelling the deletion keeps the editor open and the folder as it was.
  clickWhenStill("folder-editor-delete");
  clickWhenStill("folder-delete-cancel");
  EXPECT_TRUE(showing("folder-delete-cancel", false));
  EXPECT_TRUE(showing("folder-name"));
  clickWhenStill("folder-save");
  ASSERT_TRUE(showing("folder-name", false));
  EXPECT_EQ(folders().find(work.id)->chatIds, QStringList({"p3"}));

  // Without a pointer position (a long press) the menu is a sheet; deleting from the
  // editor closes it and the tab goes.
  QMetaObject::invokeMethod(strip, "openMenu", Q_ARG(QVariant, work.tabId()), Q_ARG(QVariant, "Work"),
                            Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()));
  ASSERT_TRUE(showing("folder-action-new"));
  clickWhenStill("folder-action-edit");
  clickWhenStill("folder-editor-delete");
  clickWhenStill("folder-delete-confirm");
  EXPECT_TRUE(showing("folder-name", false));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("chat-tab-" + work.tabId()); }));
  EXPECT_TRUE(folders().folders().empty());
}

}  // namespace
}  // namespace orlind::app
