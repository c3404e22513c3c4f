/*
 * Registers the three thread feeds and the bundle that hands them to the screens. Each feed
 * provider gives the shared feed template the client call to open; the template runs it on the
 * first watch of a pair and again when the client changes.
 */
#include "features/groups/thread_feeds.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "shell/state/scope_of.h"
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
            // The client comes in as an argument on each opening, so no opener holds on to a
            // replaced one.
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
      // Topics and comments have the same C++ type, so swapping those two arguments would still
      // compile; the order must match the constructor's: page, topics, counters, comments.
      return std::make_unique<ThreadServices>(
          s.read(groupPageServicesProvider), s.read(topicMessagesProvider),
          s.read(postCountersProvider), s.read(postCommentsProvider));
    }};

}  // namespace orlind::app
