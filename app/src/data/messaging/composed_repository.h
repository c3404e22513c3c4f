/*
 * Presents many separate messaging concerns as one repository: a call on a virtual method goes
 * through the stored Ports value to the object bound there, and that object does the work. The
 * Ports value starts out empty, so a subclass first creates its concerns, gathers them with
 * portsOf or by hand, and gives them to setPorts; after that operations may run. Apart from those
 * references this layer keeps no state. It doesn't check arguments or inspect results, so ranges,
 * errors and ordering are settled in the concern. Answers come back either as plain return values
 * or through the reply object handed along with the call.
 */
#pragma once

// A repository put together from one object per concern: each port's operations forward,
// one line each, to the object that serves that port, so an implementation is a set of
// small classes over a shared context instead of one class that does everything. The
// objects belong to the subclass and must outlive every call made through this one.

#include "data/messaging/messaging_repository.h"
#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

// MessagingRepository has to stay the first base: Qt's meta-object system requires the QObject
// side of a multiple inheritance to come first. VoiceTextKeeper adds the two voice text
// operations, so one object can be passed wherever either interface is expected.
class ComposedMessagingRepository : public MessagingRepository, public VoiceTextKeeper {
  Q_OBJECT
 public:
  // Every member is a reference, so a Ports value cannot be made with a concern left out, and none
  // can be rebound later. Copying a Ports copies the references only; the copy reaches the same
  // concern objects.
  struct Ports {
    ServiceLinkPort& link;
    ChatListPort& chats;
    MessagesPort& messages;
    RichContentPort& content;
    MediaPort& media;
    // Kept apart from media because it is reached through a different interface; both may refer to
    // the same object, as they do when portsOf fills the struct.
    VoiceTextKeeper& voiceTexts;
    LocationPort& locations;
    MeetingsPort& meetings;
    GroupsPort& groups;
    PeoplePort& people;
    ProfilePort& profile;
    TrustPort& trust;
  };

  // ServiceLinkPort
  bool connected() const override { return _p->link.connected(); }
  // A const method can still call a non-const one on the concern: constness stops at the Ports
  // value and does not pass through its reference members.
  LinkSpeed uploadSpeed() const override { return _p->link.uploadSpeed(); }
  QDateTime serverNow() const override { return _p->link.serverNow(); }
  // A default argument is taken from the static type the caller uses, so a call through the base
  // interface gets the base's default and not this one. Keep the two equal when changing either.
  void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) override {
    // The reply is handed over, not shared: after this line `done` must not be used here. An
    // omitted reply is passed on in its default state without a test, so it is the concern that
    // meets it.
    _p->link.setMediaPolicy(policy, std::move(done));
  }
  void setNetworkType(NetworkType type, DoneReply done = {}) override {
    _p->link.setNetworkType(type, std::move(done));
  }
  void setNetworkId(const QString& id, DoneReply done = {}) override {
    _p->link.setNetworkId(id, std::move(done));
  }
  void setReadReceipts(bool on, DoneReply done = {}) override {
    _p->link.setReadReceipts(on, std::move(done));
  }
  void setPushToken(const QString& token, DoneReply done = {}) override {
    _p->link.setPushToken(token, std::move(done));
  }
  void pushWake(DoneReply done = {}) override { _p->link.pushWake(std::move(done)); }

  // ChatListPort
  void listChats(Reply<std::vector<ChatSummary>> done) override {
    _p->chats.listChats(std::move(done));
  }
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override {
    // The reply carries an optional, so that the chat is not there can be answered without
    // reporting a failure.
    _p->chats.listedChat(chatId, std::move(done));
  }
  void listChatStart(int limit, Reply<ChatListStart> done) override {
    // The limit is passed on unclamped; zero or a negative number reaches the concern as given.
    _p->chats.listChatStart(limit, std::move(done));
  }
  void deleteChat(const QString& chatId, DoneReply done = {}) override {
    _p->chats.deleteChat(chatId, std::move(done));
  }
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done = {}) override {
    // Each flag has three states: no value, false and true. With (id, nullopt, true, nullopt) only
    // muted carries a value, and the concern can tell that from archived being false. All three
    // have the same type, so a swapped order here would still compile.
    _p->chats.setChatFlags(chatId, archived, muted, pinned, std::move(done));
  }
  void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) override {
    // The number of seconds is not checked here, zero and negative values included.
    _p->chats.setChatTimer(chatId, seconds, std::move(done));
  }
  void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) override {
    _p->chats.setChatBlockScreenshots(chatId, block, std::move(done));
  }
  void markRead(const QString& chatId, DoneReply done = {}) override {
    _p->chats.markRead(chatId, std::move(done));
  }
  void setTyping(const QString& chatId, bool typing, DoneReply done = {}) override {
    _p->chats.setTyping(chatId, typing, std::move(done));
  }

  // MessagesPort
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override {
    // An absent beforeId stays distinct from an empty string all the way to the concern.
    _p->messages.listMessages(chatId, limit, std::move(beforeId), std::move(done));
  }
  void searchMessages(const QString& query, std::optional<QString> peerUserId,
                      Reply<std::vector<ChatMessage>> done) override {
    _p->messages.searchMessages(query, std::move(peerUserId), std::move(done));
  }
  void sendText(const QString& chatId, const QString& text, std::optional<QString> replyToId,
                Reply<ChatMessage> done) override {
    // chatId and text are passed on as the caller's references, guaranteed only until this call
    // returns. A concern that finishes later has to keep its own copies; replyToId and the reply
    // are moved on and can be kept as they are.
    _p->messages.sendText(chatId, text, std::move(replyToId), std::move(done));
  }
  void editMessage(const QString& messageId, const QString& text, DoneReply done = {}) override {
    _p->messages.editMessage(messageId, text, std::move(done));
  }
  void deleteMessage(const QString& messageId, bool forEveryone, DoneReply done = {}) override {
    _p->messages.deleteMessage(messageId, forEveryone, std::move(done));
  }
  void react(const QString& messageId, std::optional<QString> emoji, DoneReply done = {}) override {
    // No emoji is expressed by nullopt, and it is forwarded as such rather than turned into an
    // empty string.
    _p->messages.react(messageId, std::move(emoji), std::move(done));
  }
  void pinMessage(const QString& chatId, std::optional<QString> messageId,
                  DoneReply done = {}) override {
    _p->messages.pinMessage(chatId, std::move(messageId), std::move(done));
  }
  void retry(const QString& messageId, DoneReply done = {}) override {
    _p->messages.retry(messageId, std::move(done));
  }
  void forwardAttachment(const QString& messageId, const QStringList& targets,
                         Reply<std::vector<ChatMessage>> done) override {
    // One reply covers all the targets, with the messages in a single vector.
    _p->messages.forwardAttachment(messageId, targets, std::move(done));
  }
  void sendFile(const QString& chatId, const QString& localPath, const QString& fileName,
                const QString& mimeType, std::optional<QString> caption,
                std::optional<QString> replyToId, Reply<ChatMessage> done) override {
    // The path, the name and the type are all strings, and caption and replyToId are both optional
    // strings, so the compiler will not notice an exchanged pair. Keep the order equal to the
    // port's.
    _p->messages.sendFile(chatId, localPath, fileName, mimeType, std::move(caption),
                          std::move(replyToId), std::move(done));
  }
  void pressButton(const QString& messageId, const QString& buttonData,
                   DoneReply done = {}) override {
    _p->messages.pressButton(messageId, buttonData, std::move(done));
  }

  // RichContentPort
  void sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,
                Reply<ChatMessage> done) override {
    _p->content.sendPoll(chatId, poll, fallback, std::move(done));
  }
  void vote(const QString& messageId, std::optional<int> option, DoneReply done = {}) override {
    // The option is a small value and is copied, not moved. Option 0 is a value like any other and
    // differs from nullopt, so never test it as a plain number.
    _p->content.vote(messageId, option, std::move(done));
  }
  void closePoll(const QString& messageId, const QString& fallback, DoneReply done = {}) override {
    _p->content.closePoll(messageId, fallback, std::move(done));
  }
  void sendChecklist(const QString& chatId, const ChatChecklist& checklist, const QString& fallback,
                     Reply<ChatMessage> done) override {
    _p->content.sendChecklist(chatId, checklist, fallback, std::move(done));
  }
  void setChecklistDone(const QString& messageId, const QSet<int>& done, const QString& fallback,
                        DoneReply reply = {}) override {
    // The callback is called `reply` here because `done` already names the set of checklist items.
    _p->content.setChecklistDone(messageId, done, fallback, std::move(reply));
  }
  void sendContact(const QString& chatId, const SharedContact& contact, const QString& fallback,
                   Reply<ChatMessage> done) override {
    _p->content.sendContact(chatId, contact, fallback, std::move(done));
  }

  // MediaPort and VoiceTextKeeper
  void sendMedia(const QString& chatId, const OutgoingMedia& media, std::optional<QString> caption,
                 SendQuality quality, std::optional<QString> replyToId,
                 std::optional<QString> sourceId, SendOptions options,
                 Reply<ChatMessage> done) override {
    // replyToId and sourceId have the same type and stand next to each other, so their order
    // matters. The media itself is passed by reference and is not copied on the way.
    _p->media.sendMedia(chatId, media, std::move(caption), quality, std::move(replyToId),
                        std::move(sourceId), options, std::move(done));
  }
  void addHdVariant(const QString& messageId, const QString& path, DoneReply done = {}) override {
    _p->media.addHdVariant(messageId, path, std::move(done));
  }
  void downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                          DoneReply done = {}) override {
    _p->media.downloadAttachment(messageId, quality, std::move(done));
  }
  void cancelTransfer(const QString& messageId, DoneReply done = {}) override {
    _p->media.cancelTransfer(messageId, std::move(done));
  }
  void openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) override {
    // Nothing here ties an opening to its closing: the two calls are forwarded independently, and
    // any pairing is up to the caller and the concern.
    _p->media.openViewOnce(messageId, std::move(done));
  }
  void closeViewOnce(const QString& messageId, DoneReply done = {}) override {
    _p->media.closeViewOnce(messageId, std::move(done));
  }
  void setVoiceText(const QString& messageId, const KeptVoiceText& words,
                    DoneReply done = {}) override {
    // Goes through the voiceTexts reference and not through media, so a subclass can keep voice
    // texts in a separate object.
    _p->voiceTexts.setVoiceText(messageId, words, std::move(done));
  }
  void voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) override {
    _p->voiceTexts.voiceText(messageId, std::move(done));
  }

  // LocationPort
  void sendLocation(const QString& chatId, const ChatLocation& location, const QString& fallback,
                    Reply<ChatMessage> done) override {
    _p->locations.sendLocation(chatId, location, fallback, std::move(done));
  }
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done = {}) override {
    _p->locations.updateLocation(messageId, location, fallback, std::move(done));
  }

  // MeetingsPort
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override {
    _p->meetings.sendMeeting(chatId, card, fallback, std::move(done));
  }
  void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                   DoneReply done = {}) override {
    _p->meetings.editMeeting(messageId, card, fallback, std::move(done));
  }

  // GroupsPort
  void groupInfo(const QString& chatId, Reply<GroupInfo> done) override {
    _p->groups.groupInfo(chatId, std::move(done));
  }
  void createGroup(const QString& name, const QStringList& memberIds,
                   const std::optional<QByteArray>& avatar, Reply<QString> done) override {
    // The avatar is a const reference, so there is nothing to move and a concern that keeps it
    // must copy it. No avatar (nullopt) and an empty byte array remain different inputs.
    _p->groups.createGroup(name, memberIds, avatar, std::move(done));
  }
  void leaveGroup(const QString& chatId, DoneReply done = {}) override {
    _p->groups.leaveGroup(chatId, std::move(done));
  }
  void addGroupMembers(const QString& chatId, const QStringList& userIds,
                       DoneReply done = {}) override {
    _p->groups.addGroupMembers(chatId, userIds, std::move(done));
  }
  void groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) override {
    _p->groups.groupInviteLink(chatId, reset, std::move(done));
  }
  void previewInvite(const QString& link, Reply<GroupInvitePreview> done) override {
    _p->groups.previewInvite(link, std::move(done));
  }
  void joinByInvite(const QString& link, Reply<QString> done) override {
    _p->groups.joinByInvite(link, std::move(done));
  }
  void updateGroup(const QString& chatId, const GroupUpdate& update, DoneReply done = {}) override {
    _p->groups.updateGroup(chatId, update, std::move(done));
  }
  void setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                     DoneReply done = {}) override {
    // One operation serves both directions: true and false for `admin` are passed through alike.
    // The chat comes before the user, and both are strings.
    _p->groups.setGroupAdmin(chatId, userId, admin, std::move(done));
  }
  void removeGroupMember(const QString& chatId, const QString& userId,
                         DoneReply done = {}) override {
    _p->groups.removeGroupMember(chatId, userId, std::move(done));
  }

  // PeoplePort
  QString myHandle() const override { return _p->people.myHandle(); }
  void setHandle(const QString& handle, Reply<HandleResult> done) override {
    _p->people.setHandle(handle, std::move(done));
  }
  void checkHandle(const QString& handle, Reply<HandleResult> done) override {
    // setHandle and checkHandle take the same arguments and the same reply type, so forwarding one
    // to the other would compile silently.
    _p->people.checkHandle(handle, std::move(done));
  }
  void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) override {
    _p->people.lookupHandle(handle, std::move(done));
  }
  // Unlike myHandle, which returns at once, this answer arrives through the reply.
  void phoneHidden(Reply<bool> done) override { _p->people.phoneHidden(std::move(done)); }
  void setPhoneHidden(bool hidden, Reply<bool> done) override {
    _p->people.setPhoneHidden(hidden, std::move(done));
  }
  void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) override {
    _p->people.lookupContacts(phones, std::move(done));
  }
  void listContacts(Reply<std::vector<Contact>> done) override {
    _p->people.listContacts(std::move(done));
  }

  // ProfilePort
  void myProfile(Reply<std::optional<Profile>> done) override {
    _p->profile.myProfile(std::move(done));
  }
  void setMyProfile(const Profile& profile, DoneReply done = {}) override {
    _p->profile.setMyProfile(profile, std::move(done));
  }
  void setPeerName(const QString& peer, std::optional<QString> name, DoneReply done = {}) override {
    _p->profile.setPeerName(peer, std::move(name), std::move(done));
  }
  void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                     DoneReply done = {}) override {
    _p->profile.setPeerAvatar(peer, jpeg, std::move(done));
  }

  // TrustPort
  void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) override {
    _p->trust.safetyNumber(peer, refresh, std::move(done));
  }
  void markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) override {
    // The fingerprint is not compared here; the bool in the reply is the trust concern's own
    // answer.
    _p->trust.markVerified(peer, fingerprint, std::move(done));
  }
  void clearVerified(const QString& peer, DoneReply done = {}) override {
    _p->trust.clearVerified(peer, std::move(done));
  }
  void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) override {
    _p->trust.acceptBroken(peer, accept, std::move(done));
  }
  void peerTrust(const QString& peer, Reply<VerifiedState> done) override {
    _p->trust.peerTrust(peer, std::move(done));
  }

 protected:
  using MessagingRepository::MessagingRepository;
  // Called once, from the subclass's constructor, when its concerns exist: before that no
  // operation may be called.
  void setPorts(Ports ports) { _p.emplace(ports); }
  // The ports of a set of concerns named after them, media serving voice texts too.
  template <class Concerns>
  static Ports portsOf(Concerns& c) {
    // Designated initializers must follow the declaration order of Ports, and a reference left out
    // does not compile, so a new concern has to be added in both places. c.media is bound twice
    // and must therefore serve as both MediaPort and VoiceTextKeeper. The references lead into the
    // caller's object, which must neither move nor die while they are in use.
    return Ports{.link = c.link,
                 .chats = c.chats,
                 .messages = c.messages,
                 .content = c.content,
                 .media = c.media,
                 .voiceTexts = c.media,
                 .locations = c.locations,
                 .meetings = c.meetings,
                 .groups = c.groups,
                 .people = c.people,
                 .profile = c.profile,
                 .trust = c.trust};
  }

 private:
  // Optional because references need their targets at once, while the subclass's members are
  // constructed only after this base. Until setPorts has run it is empty, and using `->` on it is
  // undefined behaviour, not an exception. It is filled with emplace since a struct of references
  // cannot be assigned. On destruction the subclass's members go first, so the references dangle
  // while this base is torn down and must not be used there.
  std::optional<Ports> _p;
};

}  // namespace orlind::app
