// The group info page, the group header and left banner, and a channel's
// consent banner and mute bar, on the demo repository: what each role sees
// and may do, the confirmations, failures, and their pictures in light and dark.

#include <QAccessible>
#include <QImage>
#include <functional>

#include "group_pages_fixture.h"

namespace orlind::app {
namespace {

TEST_F(GroupPages, TheOwnerRenamesRemovesAMemberAndLeavesAfterConfirming) {
  const QString id = groupWith({"u79001234567", "u491512345678"});
  ASSERT_FALSE(id.isEmpty());
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)) + "/info");
  ASSERT_TRUE(showing("group-info-name"));
  EXPECT_EQ(textOf("group-info-name"), "Climbers");
  EXPECT_EQ(textOf("group-info-count"), "3 members");
  for (const char* row : {"group-edit", "group-add-members", "group-invite-link", "group-only-admins", "group-leave",
                          "group-report", "group-member-u-me", "group-member-u79001234567", "group-role-u-me"}) {
    EXPECT_TRUE(shown(row)) << row;
  }
  EXPECT_FALSE(shown("group-info-left"));
  EXPECT_FALSE(shown("group-delete"));
  // The own row is titled with the word for "you"; its avatar is made from the own name.
  ASSERT_TRUE(showing("group-member-avatar-u-me"));
  EXPECT_EQ(shown("group-member-u-me")->property("text").toString(), "You");
  EXPECT_NE(shown("group-member-avatar-u-me")->property("name").toString(), "You");

  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_info_owner_light", {"group-info-name", "group-member-u-me"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_info_owner_dark", {"group-info-name", "group-member-u-me"}));

  // Rename: only the changed field is sent; a name of blanks cannot be saved.
  clickWhenStill("group-edit");
  ASSERT_TRUE(showing("group-edit-name"));
  shown("group-edit-name")->setProperty("text", "   ");
  EXPECT_FALSE(shown("group-edit-save")->isEnabled());
  shown("group-edit-name")->setProperty("text", " Alpinists ");
  clickWhenStill("group-edit-save");
  step();
  ASSERT_EQ(repo().updates.size(), 1u);
  EXPECT_EQ(repo().updates[0].name, QString("Alpinists"));
  EXPECT_FALSE(repo().updates[0].description);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("group-info-name") == "Alpinists"; }));

  // Removing a member asks first, naming them.
  clickWhenStill("group-member-u79001234567");
  ASSERT_TRUE(showing("member-remove"));
  EXPECT_TRUE(shown("member-admin"));
  EXPECT_EQ(textOf("member-message"), "Message Anna");
  clickWhenStill("member-remove");
  ASSERT_TRUE(showing("group-confirm"));
  clickWhenStill("group-confirm");
  step();
  ASSERT_TRUE(gone("group-member-u79001234567"));
  ASSERT_NE(info(id), nullptr);
  EXPECT_EQ(info(id)->members.size(), 2u);

  // Leaving: cancel keeps the group; confirming shows the left state.
  press("group-leave");
  ASSERT_TRUE(showing("group-confirm"));
  ASSERT_TRUE(showing("group-confirm-cancel"));
  clickWhenStill("group-confirm-cancel");
  step();
  EXPECT_FALSE(info(id)->left);
  press("group-leave");
  ASSERT_TRUE(showing("group-confirm"));
  clickWhenStill("group-confirm");
  step();
  ASSERT_TRUE(showing("group-info-left"));
  // The banner's words stand inside its card, so they cover nothing below it.
  QQuickItem* card = shown("group-info-left");
  QQuickItem* words = shown("group-info-left-text");
  ASSERT_NE(words, nullptr);
  const QPointF wordsEnd = words->mapToItem(card, QPointF(words->width(), words->height()));
  EXPECT_LE(wordsEnd.y(), card->height());
  EXPECT_LE(wordsEnd.x(), card->width());
  EXPECT_TRUE(shown("group-delete"));
  for (const char* row : {"group-edit", "group-add-members", "group-invite-link", "group-only-admins", "group-leave"}) {
    EXPECT_FALSE(shown(row)) << row;
  }
  EXPECT_TRUE(info(id)->left);
  // A left group is deleted and the chat list opens.
  press("group-delete");
  ASSERT_TRUE(showing("group-confirm"));
  clickWhenStill("group-confirm");
  step();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; })) << location().toStdString();
}

// At a 640-pixel window in Russian, the owner's pill ("Владелец") stands whole inside its row.
TEST_F(GroupPages, AtANarrowWindowTheRolePillStandsWholeInItsRow) {
  const QString id = groupWith({"u79001234567"});
  ASSERT_FALSE(id.isEmpty());
  _scope.read(settingsProvider).setLanguage(QStringLiteral("ru"));
  _harness->window()->resize(640, 760);
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)) + "/info");
  ASSERT_TRUE(showing("group-role-u-me"));
  QQuickItem* row = shown("group-member-u-me");
  QQuickItem* pill = shown("group-role-u-me");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(pill->property("text").toString(), QString::fromUtf8("Владелец"));
  EXPECT_LE(pill->mapToItem(row, QPointF(pill->width(), 0)).x(), row->width());
  EXPECT_LE(row->mapToScene(QPointF(row->width(), 0)).x(), _harness->window()->width());
}

TEST_F(GroupPages, AFailedActionSaysSoAndFreesThePage) {
  const QString id = groupWith({"u79001234567"});
  GroupInfoController c(services(), id);
  step();
  ASSERT_EQ(c.state(), "loaded");
  QStringList snacks;
  QObject::connect(&c, &GroupInfoController::failed, [&](const QString& key) { snacks << key; });
  repo().failUpdate = true;
  c.saveEdit("Other", "");
  EXPECT_TRUE(c.busy() || !snacks.isEmpty());
  step();
  EXPECT_EQ(snacks, QStringList{"groupActionFailed"});
  EXPECT_FALSE(c.busy());
  step();
  EXPECT_EQ(c.view().name, "Climbers");
  // Saving without changes still asks, with nothing to change.
  repo().failUpdate = false;
  c.saveEdit(" Climbers ", "");
  step();
  ASSERT_EQ(repo().updates.size(), 2u);
  EXPECT_FALSE(repo().updates[1].name || repo().updates[1].description);
  // A picked file that is no picture sends nothing.
  c.pickPhoto(QUrl::fromLocalFile("/nonexistent/x.png"));
  EXPECT_EQ(snacks.back(), "photoFailed");
  EXPECT_EQ(repo().updates.size(), 2u);
}

TEST_F(GroupPages, TheDemoRefusesChangesFromMembersAndToTheOwner) {
  const QString id = groupWith({"u79001234567"});
  std::vector<QString> errors;
  auto note = [&](Done r) { errors.push_back(r ? QString() : r.error().message); };
  repo().setGroupAdmin(id, "u-me", false, note);
  repo().removeGroupMember(id, "u-me", note);
  repo().removeGroupMember(id, "nobody", note);
  GroupUpdate blank;
  blank.name = "  ";
  repo().updateGroup(id, blank, note);
  repo().setGroupAdmin(id, "u79001234567", true, note);
  drain();
  ASSERT_EQ(errors.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(errors[i].isEmpty()) << i;
  EXPECT_TRUE(errors[4].isEmpty());
  step();
  ASSERT_NE(info(id), nullptr);
  for (const GroupMember& m : info(id)->members) {
    if (m.id == "u79001234567") EXPECT_EQ(m.role, GroupRole::Admin);
    if (m.id == "u-me") EXPECT_EQ(m.role, GroupRole::Owner);
  }
}

TEST_F(GroupPages, TheHeaderNamesTheGroupItsSizeOrThatThePersonLeft) {
  const QString id = groupWith({"u79001234567", "u491512345678"});
  GroupHeaderController header(services(), id);
  GroupHeaderController unknown(services(), "g:0000");
  step();
  EXPECT_EQ(header.name(), "Climbers");
  EXPECT_EQ(header.count(), 3);
  EXPECT_FALSE(header.left());
  EXPECT_FALSE(header.channel());
  // Nothing known: an empty name and no members.
  EXPECT_EQ(unknown.name(), "");
  EXPECT_EQ(unknown.count(), 0);
  repo().leaveGroup(id, {});
  step();
  EXPECT_TRUE(header.left());
  header.openInfo();
  EXPECT_EQ(location(), "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)) + "/info");

  // A channel counts subscribers from its groups-v2 info.
  GroupV2Info channel;
  channel.chatId = "g:chan";
  channel.switches.mode = GroupMode::Channel;
  channel.memberCount = 120;
  groupsV2().seed(channel, {"u-me"});
  GroupHeaderController ch(services(), "g:chan");
  step();
  EXPECT_TRUE(ch.channel());
  EXPECT_EQ(ch.count(), 120);
}

TEST_F(GroupPages, TheConsentBannerAsksAtOnceAndTheMuteBarFollowsItsFlag) {
  GroupV2Info channel;
  channel.chatId = "g:chan";
  channel.switches.mode = GroupMode::Channel;
  channel.memberCount = 2;
  channel.pendingConsent = true;
  groupsV2().seed(channel, {"u-me", "u79001234567"});
  services().v2.info("g:chan");
  step();
  ASSERT_TRUE(services().v2.info("g:chan"));
  ASSERT_TRUE(services().v2.info("g:chan")->pendingConsent);
  const QByteArray qml = R"(
import QtQuick
import Orlind.Groups
Rectangle {
    width: 700; height: 400
    color: "transparent"
    property int toggles: 0
    property alias muted: bar.muted
    property alias simple: bar.simple
    Column {
        width: parent.width
        ConsentBanner { chatId: "g:chan"; groupTitle: "Hikers <b>news</b>" }
        Item { width: 1; height: 200 }
        ChannelMuteBar { id: bar; onToggle: toggles++ }
    }
}
)";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  // The question opens by itself; dismissing it sends nothing.
  ASSERT_TRUE(showing("consent-stay"));
  EXPECT_EQ(textOf("consent-group"), "Hikers <b>news</b>");
  EXPECT_EQ(textOf("channel-mute-toggle"), "Mute");
  plainTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_consent_light", {"consent-banner", "consent-stay", "channel-mute-bar"}));
  plainTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_consent_dark", {"consent-banner", "consent-stay", "channel-mute-bar"}));
  QObject* dialog = _harness->root()->findChild<QObject*>("consent-dialog");
  ASSERT_NE(dialog, nullptr);
  QMetaObject::invokeMethod(dialog, "close");
  ASSERT_TRUE(gone("consent-stay"));
  step();
  EXPECT_TRUE(services().v2.info("g:chan")->pendingConsent);

  // "Answer" asks again; "Stay" sends yes.
  clickWhenStill("consent-answer");
  ASSERT_TRUE(showing("consent-stay"));
  clickWhenStill("consent-stay");
  step();
  EXPECT_FALSE(services().v2.info("g:chan")->pendingConsent);
  EXPECT_EQ(services().v2.info("g:chan")->memberCount, 2);

  // The bar shows the flag it is given and only reports presses.
  QQuickItem* root = _harness->root();
  root->setProperty("muted", true);
  EXPECT_EQ(textOf("channel-mute-toggle"), "Unmute");
  clickWhenStill("channel-mute-toggle");
  EXPECT_EQ(root->property("toggles").toInt(), 1);
  EXPECT_EQ(shown("channel-mute-bar")->height(), 52);
  root->setProperty("simple", true);
  EXPECT_EQ(shown("channel-mute-bar")->height(), 64);
}

TEST_F(GroupPages, TheConversationShowsTheLeftBarOrTheChannelsMuteBarInPlaceOfTheComposer) {
  const QString left = groupWith({"u79001234567"});
  repo().leaveGroup(left, {});
  step();
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(left)));
  ASSERT_TRUE(showing("group-left-banner"));
  EXPECT_FALSE(shown("channel-mute-bar"));
  // The group's last event is told in the chat list as a sentence.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("subtitle-" + left) == "You left the group"; }))
      << textOf("subtitle-" + left).toStdString();

  // A channel's reader who has yet to answer: the question, and the mute bar.
  const QString channelId = channelAwaitingConsent();
  _scope.read(routerProvider).go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(channelId)));
  ASSERT_TRUE(showing("consent-stay"));
  ASSERT_TRUE(showing("consent-banner"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("group-member-count") == "2 subscribers"; }))
      << textOf("group-member-count").toStdString();
  EXPECT_TRUE(shown("channel-mute-bar"));
  EXPECT_FALSE(shown("group-left-banner"));
  EXPECT_EQ(textOf("channel-mute-toggle"), "Mute");
  clickWhenStill("consent-stay");
  step();
  // Still a reader of a channel: the banner goes, the mute bar stays.
  ASSERT_TRUE(gone("consent-banner"));
  EXPECT_TRUE(shown("channel-mute-bar"));
}

TEST_F(GroupPages, AForkedChannelsWarningStandsAboveTheConsentQuestion) {
  const QString id = channelAwaitingConsent();
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)));
  ASSERT_TRUE(showing("consent-banner"));
  // The group then forks on this device.
  ASSERT_TRUE(info(id));
  GroupInfo forked = *info(id);
  forked.forked = true;
  repo().seedGroup(forked);
  step();
  ASSERT_TRUE(showing("fork-warning"));
  ASSERT_TRUE(showing("consent-banner"));
  const auto top = [&](const char* name) { return shown(name)->mapToScene({0, 0}).y(); };
  const auto bottom = [&](const char* name) { return top(name) + shown(name)->height(); };
  EXPECT_GE(top("consent-banner"), bottom("fork-warning"));
  EXPECT_GE(top("messages"), bottom("consent-banner"));
}

TEST_F(GroupPages, AFailedConsentSaysSoAndLeaveSendsNo) {
  ConsentController failing(services(), "g:none");
  QStringList snacks;
  QObject::connect(&failing, &ConsentController::failed, [&](const QString& k) { snacks << k; });
  failing.answer(true);
  EXPECT_TRUE(failing.busy());
  failing.answer(false);  // one answer at a time
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_FALSE(failing.busy());

  GroupV2Info channel;
  channel.chatId = "g:chan";
  channel.switches.mode = GroupMode::Channel;
  channel.memberCount = 2;
  channel.pendingConsent = true;
  groupsV2().seed(channel, {services().myId.value().value_or("u-me"), "u79001234567"});
  services().v2.info("g:chan");
  step();
  ASSERT_TRUE(services().v2.info("g:chan"));
  ASSERT_TRUE(services().v2.info("g:chan")->pendingConsent);
  ConsentController leave(services(), "g:chan");
  leave.answer(false);
  step();
  ASSERT_TRUE(services().v2.info("g:chan"));
  EXPECT_FALSE(services().v2.info("g:chan")->pendingConsent);
  EXPECT_EQ(services().v2.info("g:chan")->memberCount, 1);
}

TEST_F(GroupPages, AnAtInAGroupOffersMembersAndTheirIdsGoWithThePost) {
  const QString id = groupWith({"u79001234567", "u491512345678"});
  ASSERT_FALSE(id.isEmpty());
  GroupV2Info v2;
  v2.chatId = id;
  v2.memberCount = 3;
  groupsV2().seed(v2, {"u-me", "u79001234567", "u491512345678"});
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)));
  ASSERT_TRUE(showing("composer"));
  QQuickItem* field = shown("composer");
  auto type = [&](const QString& text) {
    field->setProperty("text", text);
    field->setProperty("cursorPosition", int(text.size()));
    drain();
  };
  // An "@" after a letter is no mention; after a space it offers the members but the own user.
  type("mail@an");
  EXPECT_FALSE(shown("mention-picker"));
  type("Hi @");
  ASSERT_TRUE(showing("mention-u79001234567"));
  EXPECT_TRUE(shown("mention-u491512345678"));
  EXPECT_FALSE(shown("mention-u-me"));
  type("Hi @an");
  ASSERT_TRUE(gone("mention-u491512345678"));
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_mention_picker_light",
                                       {"mention-picker", "mention-u79001234567"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_mention_picker_dark",
                                       {"mention-picker", "mention-u79001234567"}));

  clickWhenStill("mention-u79001234567");
  ASSERT_TRUE(gone("mention-picker"));
  EXPECT_EQ(field->property("text").toString(), "Hi @Anna ");
  EXPECT_EQ(field->property("cursorPosition").toInt(), 9);
  type("Hi @Anna see you");
  clickWhenStill("send");
  step();
  ASSERT_EQ(groupsV2().sentMentions().size(), 1);
  EXPECT_EQ(groupsV2().sentMentions()[0], QStringList{"u79001234567"});

  // A mention taken out of the text again is not sent; the text goes the usual way.
  type("Hi @");
  clickWhenStill("mention-u79001234567");
  type("Hi there");
  clickWhenStill("send");
  step();
  EXPECT_EQ(groupsV2().sentMentions().size(), 1);
  // The demo's groups-v2 client posts through the demo repository too.
  EXPECT_EQ(repo().sentTexts, (QStringList{"Hi @Anna see you", "Hi there"}));
}

// The accessibility node of `item` in the window's tree, found from the window down: a
// control outside the tree is not announced at all. Turning accessibility on here, as a
// screen reader does, gives the controls made so far their nodes.
QAccessibleInterface* nodeOf(QQuickWindow* window, QQuickItem* item) {
  QAccessible::setActive(true);
  std::function<QAccessibleInterface*(QAccessibleInterface*)> walk =
      [&](QAccessibleInterface* at) -> QAccessibleInterface* {
    if (at->object() == item) return at;
    for (int i = 0; i < at->childCount(); ++i) {
      if (QAccessibleInterface* child = at->child(i); child && child->isValid()) {
        if (QAccessibleInterface* hit = walk(child)) return hit;
      }
    }
    return nullptr;
  };
  return walk(QAccessible::queryAccessibleInterface(window));
}

// The icon buttons of the chat header, the composer, group info and the photo viewer, and
// the hub's protection and lock rows, are announced with the text their tooltip or title
// shows, in the role of what they are; Escape leaves group info as its arrow does.
TEST_F(GroupPages, IconButtonsAndHubRowsAreNamedForScreenReaders) {
  const QString group = groupWith({testing::kAnnaId});
  ASSERT_FALSE(group.isEmpty());
  const QString groupChat = "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(group));
  const QString demo = FakeMessagingRepository::kDemoUserId;
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const QString path = _dir.filePath("photo.png");
  ASSERT_TRUE(picture.save(path));
  ChatMessage photo;
  photo.id = repo().nextMessageId();
  photo.chatId = demo;
  photo.sentAt = repo().nextMessageTime();
  photo.status = MessageStatus::Read;
  photo.attachment = Attachment{};
  photo.attachment->kind = AttachmentKind::Image;
  photo.attachment->mimeType = "image/png";
  photo.attachment->width = 60;
  photo.attachment->height = 40;
  photo.attachment->localPath = path;
  ChatMessage second = photo;
  second.id = repo().nextMessageId();
  second.sentAt = repo().nextMessageTime();
  repo().seedMessages(demo, {photo, second});

  struct Case {
    QString location;
    QString opener;  // pressed first, when the control shows over the page
    const char* control;
    QString name;
    QAccessible::Role role = QAccessible::Button;
  };
  const Case cases[] = {
      {"/chats/" + demo, {}, "chat-video-call", "Video call"},
      {"/chats/" + demo, {}, "chat-call", "Call"},
      {"/chats/" + demo, {}, "chat-search", "Search in this chat"},
      {"/chats/" + demo, {}, "peer-rename", "Rename"},
      {"/chats/" + demo, {}, "chat-menu", "More options"},
      {"/chats/" + demo, {}, "composer-attach", "File"},
      {groupChat, {}, "group-call-start-video", "Video call"},
      {groupChat, {}, "group-call-start", "Call"},
      {groupChat, {}, "group-info", "Group info"},
      {groupChat + "/info", {}, "group-info-back", "Back"},
      {groupChat + "/info", {}, "group-edit", "Edit group"},
      {"/chats/" + demo, "media-box-" + photo.id, "viewer-back", "Back"},
      {"/chats/" + demo, "media-box-" + photo.id, "viewer-save", "Save"},
      {"/chats/" + demo, "media-box-" + photo.id, "viewer-more", "More options"},
      // The hub's rows are list items, as its other rows are.
      {"/settings", {}, "settings-security", "Account protection", QAccessible::ListItem},
      {"/settings", {}, "settings-app-lock", "App lock", QAccessible::ListItem},
  };
  AppRouter& router = _scope.read(routerProvider);
  load("/chats");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    router.go(c.location);
    if (!c.opener.isEmpty() && !shown(c.control)) {
      ASSERT_TRUE(showing(c.opener));
      clickWhenStill(c.opener);
    }
    // The chat list beside the chat has a search of its own.
    auto control = [&] {
      QQuickItem* page = shown(QString(c.control).startsWith("chat-") ? "chat-page" : "app-root");
      return page ? shownIn(page, c.control) : nullptr;
    };
    ASSERT_TRUE(QmlHarness::waitFor([&] { return control() != nullptr; }));
    QAccessibleInterface* node = nodeOf(_harness->window(), control());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), c.name);
    EXPECT_EQ(node->role(), c.role);
  }
  // Escape on group info goes back to the group's chat.
  router.go(groupChat);
  ASSERT_TRUE(showing("group-info"));
  clickWhenStill("group-info");
  ASSERT_TRUE(showing("group-info-page"));
  _harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == groupChat && !shown("group-info-page"); }))
      << location().toStdString();
  QAccessible::setActive(false);
}

}  // namespace
}  // namespace orlind::app
