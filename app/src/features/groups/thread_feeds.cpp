#include "features/groups/thread_feeds.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <mutex>

#include "core/state/scope_of.h"
#include "features/groups/group_pages.h"
#include "features/groups/thread_pages.h"

namespace orlind::app {

ThreadServices* ThreadServices::of(QObject* object) {
  return holderOf(object, threadServicesProvider);
}

const Provider<TopicMessagesNotifier> topicMessagesProvider{
    "topicMessagesProvider", [](ProviderScope& s) {
      return std::make_unique<TopicMessagesNotifier>(
          s.read(groupsV2Provider),
          [](GroupsV2& c, const QString& chatId, const QString& topicId, auto onValue) {
            return c.topicMessages(chatId, topicId, std::move(onValue));
          });
    }};

const Provider<PostCountersNotifier> postCountersProvider{
    "postCountersProvider", [](ProviderScope& s) {
      return std::make_unique<PostCountersNotifier>(
          s.read(groupsV2Provider),
          [](GroupsV2& c, const QString& chatId, const QString& postId, auto onValue) {
            return c.counters(chatId, postId, std::move(onValue));
          });
    }};

const Provider<PostCommentsNotifier> postCommentsProvider{
    "postCommentsProvider", [](ProviderScope& s) {
      return std::make_unique<PostCommentsNotifier>(
          s.read(groupsV2Provider),
          [](GroupsV2& c, const QString& chatId, const QString& postId, auto onValue) {
            return c.comments(chatId, postId, std::move(onValue));
          });
    }};

const Provider<ThreadServices> threadServicesProvider{
    "threadServicesProvider", [](ProviderScope& s) {
      return std::make_unique<ThreadServices>(
          s.read(groupPageServicesProvider), s.read(topicMessagesProvider),
          s.read(postCountersProvider), s.read(postCommentsProvider));
    }};

void registerThreadTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<TopicListController>("Orlind.Groups", 1, 0, "TopicListController");
    qmlRegisterType<TopicPageController>("Orlind.Groups", 1, 0, "TopicPageController");
    qmlRegisterType<ChannelPostsController>("Orlind.Groups", 1, 0, "ChannelPostsController");
    qmlRegisterType<PostFooterController>("Orlind.Groups", 1, 0, "PostFooterController");
    qmlRegisterType<CommentsController>("Orlind.Groups", 1, 0, "CommentsController");
  });
}

}  // namespace orlind::app
