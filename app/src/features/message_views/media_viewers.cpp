/*
 * Stateless helpers for the viewers: they collect the photos to page through, find a file name for
 * an attachment and correct the position after an item is removed.
 */
#include "features/message_views/media_viewers.h"

#include <algorithm>

namespace orlind::app {

namespace {

// Applied to the neighbours only; the opened message is in the album whatever it holds.
bool albumPhoto(const ChatMessage& m, const ChatMessage& opened) {
  return m.attachment && m.attachment->kind == AttachmentKind::Image && !m.deleted && !m.viewOnce &&
         m.outgoing == opened.outgoing && m.senderId == opened.senderId;
}

}  // namespace

std::vector<ChatMessage> photoAlbumAround(const std::vector<ChatMessage>& ordered,
                                          const ChatMessage& opened) {
  auto at = std::ranges::find(ordered, opened.id, &ChatMessage::id);
  if (at == ordered.end()) return {opened};
  const auto i = static_cast<std::size_t>(at - ordered.begin());
  // Both walks stop at the first message that does not fit, so a text between two photos ends the
  // album.
  std::size_t first = i;
  while (first > 0 && albumPhoto(ordered[first - 1], opened)) --first;
  std::size_t last = i;
  while (last + 1 < ordered.size() && albumPhoto(ordered[last + 1], opened)) ++last;
  std::vector<ChatMessage> album(ordered.begin() + first, ordered.begin() + last + 1);
  // The caller's copy replaces the list's entry of the same id. With the opened message at 5 and
  // the run starting at 3, it sits at 2.
  album[i - first] = opened;
  return album;
}

QString fileNameOf(const Attachment& a) {
  if (a.fileName && !a.fileName->isEmpty()) return *a.fileName;
  const QString path = a.localPath.value_or(QString());
  // A separator that is absent gives -1; with neither present the cut is -1 and the whole path is
  // the name.
  const auto cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.mid(cut + 1);
}

int indexAfterDrop(int current, int removed, int remaining) {
  if (remaining <= 0) return -1;
  // At 3, removing 1 gives 2, the same item; removing 3 stays at 3, the next item, or gives 2 when
  // only 3 remain.
  if (removed < current) --current;
  return std::clamp(current, 0, remaining - 1);
}

}  // namespace orlind::app
