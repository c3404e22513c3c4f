#pragma once

// The thread screens of a groups-v2 group: the list of its topics, the page
// of one topic with its composer, a channel post's footer (reactions, views,
// comments) and the comments sheet. They read through the group holders and
// the thread feeds, change through the groups-v2 client, send one text at a
// time, and drop a reply that comes after their screen went away.

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"
#include "features/groups/channel_posts.h"
#include "features/groups/thread_feeds.h"
#include "features/groups/thread_list_model.h"
#include "features/groups/topic_editor.h"

namespace orlind::app {

class L10n;
class ThreadServices;

// "/chats/<chat id>/topic?t=<topic id>"; the general topic has an empty `t`.
QString topicLocation(const QString& chatId, const QString& topicId);

// What stands below a topic's messages.
enum class TopicBottom { Composer, Closed, Locked };
TopicBottom topicBottom(const GroupTopic& topic, bool admin);

// Shared by the screens that find their services through QML's context.
// A class derived from it names it in full: the QML type tools find a base by the
// name written there, and only then describe the base's members on the derived type.
class ThreadScreen : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ANONYMOUS
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
 public:
  explicit ThreadScreen(QObject* parent = nullptr);
  ThreadScreen(ThreadServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  bool simple() const;

 signals:
  void simpleChanged();
  // A snack bar's catalogue key.
  void failed(const QString& key);

 protected:
  // Connects and starts the loads once the services are known.
  virtual void started() {}
  void start();
  const L10n& l10n() const;
  // Brings the subclass's lists up to date, then signals each property that changed.
  void signalChanges();
  virtual void refresh() {}
  PropertyWatch _props{this};
  std::optional<QString> me() const;
  ThreadServices* _s = nullptr;
  bool _started = false;
};

// A topic of the list; `key` names its row ("general" for the general topic).
struct TopicListLine {
  QString key;
  QString id;
  QString title;
  QString emoji;
  bool locked = false;
  bool closed = false;
  QString lastText;
  bool hasLastText = false;
};

// The topics of a group whose topics are on, shown in place of its messages.
class TopicListController : public orlind::app::ThreadScreen {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  // The group's topics are on: the conversation shows this list.
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  // The topics: roles key, id, title, emoji, locked, closed, lastText, hasLastText.
  Q_PROPERTY(orlind::app::RecordListModel* topics READ topics CONSTANT)
 public:
  using ThreadScreen::ThreadScreen;
  TopicListController(ThreadServices& services, const QString& chatId, QObject* parent = nullptr);
  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool active() const;
  RecordList<TopicListLine>* topics() { return &_topics; }
  Q_INVOKABLE void open(const QString& topicId);

 signals:
  void chatIdChanged();
  void activeChanged();

 protected:
  void started() override;
  void refresh() override;

 private:
  QString _chatId;
  RecordList<TopicListLine> _topics{{{"key", &TopicListLine::key},
                                     {"id", &TopicListLine::id},
                                     {"title", &TopicListLine::title},
                                     {"emoji", &TopicListLine::emoji},
                                     {"locked", &TopicListLine::locked},
                                     {"closed", &TopicListLine::closed},
                                     {"lastText", &TopicListLine::lastText},
                                     {"hasLastText", &TopicListLine::hasLastText}},
                                    this};
};

// The composer and list of a thread: a topic's page or a post's comments.
class ThreadController : public orlind::app::ThreadScreen {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  ThreadController(bool oldestFirstRows, QObject* parent);
  ThreadController(bool oldestFirstRows, ThreadServices& services, QObject* parent);
  QString text() const { return _text; }
  void setText(const QString& text);
  bool sending() const { return _sending; }
  bool canSend() const { return !_sending && !_text.trimmed().isEmpty(); }
  QObject* model() { return &_model; }
  int count() const { return _model.count(); }
  // The trimmed text goes once; it stays in the field when sending fails.
  Q_INVOKABLE void send();

 signals:
  void countChanged();
  void sendingChanged();
  void canSendChanged();
  void textChanged();

 protected:
  virtual void post(const QString& text, DoneReply done) = 0;
  // The feed's latest list (or nothing yet) goes to the model.
  void showMessages(const std::optional<std::vector<ChatMessage>>& messages);
  ThreadListModel _model;
  FeedWatch _watch;

 private:
  QString _text;
  bool _sending = false;
};

// "/chats/:id/topic?t=": one topic's messages and its composer.
class TopicPageController : public orlind::app::ThreadController {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString emoji READ emoji NOTIFY emojiChanged)
  Q_PROPERTY(bool hasId READ hasId NOTIFY hasIdChanged)
  Q_PROPERTY(QString groupName READ groupName NOTIFY groupNameChanged)
  // "composer", "closed" or "locked".
  Q_PROPERTY(QString bottom READ bottom NOTIFY bottomChanged)
 public:
  explicit TopicPageController(QObject* parent = nullptr);
  TopicPageController(ThreadServices& services, const QString& chatId, const QString& topicId,
                      QObject* parent = nullptr);
  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString chatId() const { return _args.value("chatId").toString(); }
  QString topicId() const { return _args.value("topic").toString(); }
  // The topic the group info lists, or a bare one of this id until it does.
  GroupTopic topic() const;
  QString title() const;
  QString emoji() const { return topic().emoji.value_or(QString()); }
  bool hasId() const { return !topicId().isEmpty(); }
  QString groupName() const;
  QString bottom() const;
  // Always the group's conversation, wherever the page was opened from.
  Q_INVOKABLE void back();

 signals:
  void argsChanged();
  void titleChanged();
  void emojiChanged();
  void hasIdChanged();
  void groupNameChanged();
  void bottomChanged();

 protected:
  void started() override;
  void post(const QString& text, DoneReply done) override;

 private:
  void follow();
  QVariantMap _args;
};

// A channel's conversation: whether its messages read as posts, and as whose.
class ChannelPostsController : public orlind::app::ThreadScreen {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool channel READ channel NOTIFY channelChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(bool signPosts READ signPosts NOTIFY signPostsChanged)
 public:
  using ThreadScreen::ThreadScreen;
  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool channel() const;
  QString title() const;
  bool signPosts() const;

 signals:
  void chatIdChanged();
  void channelChanged();
  void titleChanged();
  void signPostsChanged();

 protected:
  void started() override;

 private:
  QString _chatId;
};

// The footer under one post of a channel.
class PostFooterController : public orlind::app::ThreadScreen {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
  // The post is the reader's own: it is never marked seen.
  Q_PROPERTY(bool own READ own WRITE setOwn NOTIFY ownChanged)
  // The reaction chips: roles emoji, count (compact text), mine.
  Q_PROPERTY(orlind::app::RecordListModel* chips READ chips CONSTANT)
  Q_PROPERTY(QStringList palette READ palette NOTIFY paletteChanged)
  Q_PROPERTY(bool viewsOn READ viewsOn NOTIFY viewsOnChanged)
  Q_PROPERTY(QString views READ views NOTIFY viewsChanged)
  Q_PROPERTY(bool commentsOn READ commentsOn NOTIFY commentsOnChanged)
  Q_PROPERTY(int comments READ comments NOTIFY commentsChanged)
  // The names of the latest commenters, at most three, newest first.
  Q_PROPERTY(QStringList commenters READ commenters NOTIFY commentersChanged)
 public:
  using ThreadScreen::ThreadScreen;
  PostFooterController(ThreadServices& services, const QString& chatId, const QString& postId,
                       bool own, QObject* parent = nullptr);
  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  QString postId() const { return _postId; }
  void setPostId(const QString& postId);
  bool own() const { return _own; }
  void setOwn(bool own);
  PostCounters counters() const;
  RecordList<ReactionChip>* chips() { return &_chips; }
  QStringList palette() const;
  bool viewsOn() const { return switches().viewsOn; }
  QString views() const;
  bool commentsOn() const { return switches().commentsOn; }
  int comments() const { return counters().comments; }
  QStringList commenters() const;

  // Once per footer, after it was first drawn.
  Q_INVOKABLE void markSeen();
  // Sets the reaction, or takes it back when it is the reader's already.
  Q_INVOKABLE void react(const QString& emoji);

 signals:
  void chatIdChanged();
  void postIdChanged();
  void ownChanged();
  void paletteChanged();
  void viewsOnChanged();
  void viewsChanged();
  void commentsOnChanged();
  void commentsChanged();
  void commentersChanged();

 protected:
  void started() override;
  void refresh() override;

 private:
  GroupSwitches switches() const;
  void follow();
  QString _chatId;
  QString _postId;
  bool _own = false;
  bool _marked = false;
  FeedWatch _watch;
  RecordList<ReactionChip> _chips{
      {{"emoji", &ReactionChip::emoji},
       {"count", [](const ReactionChip& c) { return compactCount(c.count); }},
       {"mine", &ReactionChip::mine}},
      this};
};

// The comments sheet of one post.
class CommentsController : public orlind::app::ThreadController {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
  Q_PROPERTY(QString postText READ postText WRITE setPostText NOTIFY postTextChanged)
  Q_PROPERTY(
      QString postFileName READ postFileName WRITE setPostFileName NOTIFY postFileNameChanged)
  Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)
  // On while the group's info has not arrived.
  Q_PROPERTY(bool commentsOn READ commentsOn NOTIFY commentsOnChanged)
 public:
  explicit CommentsController(QObject* parent = nullptr);
  CommentsController(ThreadServices& services, const QString& chatId, const ChatMessage& post,
                     QObject* parent = nullptr);
  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  QString postId() const { return _post.id; }
  void setPostId(const QString& postId);
  QString postText() const { return _post.text; }
  void setPostText(const QString& text);
  QString postFileName() const;
  void setPostFileName(const QString& name);
  QString preview() const;
  bool commentsOn() const;

 signals:
  void chatIdChanged();
  void postIdChanged();
  void postTextChanged();
  void postFileNameChanged();
  void previewChanged();
  void commentsOnChanged();

 protected:
  void started() override;
  void post(const QString& text, DoneReply done) override;

 private:
  void follow();
  QString _chatId;
  ChatMessage _post;
};

}  // namespace orlind::app
