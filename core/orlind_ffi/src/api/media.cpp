// The media policy of an open messenger, read from its media state and set through the
// store, and the download of a received attachment.
// The interface's enumerations and the core's have the same members in the same order.

#include "messenger/facade/media.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

namespace media = messenger::media;

MediaPolicy to_wire(const media::MediaPolicy& p) {
  MediaPolicy out;
  out.send_quality = static_cast<SendQuality>(p.send_quality);
  out.save_traffic = p.save_traffic;
  out.hd_later_on_wifi = p.hd_later_on_wifi;
  out.on_wifi = static_cast<AutoDownload>(p.on_wifi);
  out.on_mobile = static_cast<AutoDownload>(p.on_mobile);
  out.on_roaming = static_cast<AutoDownload>(p.on_roaming);
  return out;
}

media::MediaPolicy from_wire(const MediaPolicy& p) {
  media::MediaPolicy out;
  out.send_quality = static_cast<media::SendQuality>(p.send_quality);
  out.save_traffic = p.save_traffic;
  out.hd_later_on_wifi = p.hd_later_on_wifi;
  out.on_wifi = static_cast<media::AutoDownload>(p.on_wifi);
  out.on_mobile = static_cast<media::AutoDownload>(p.on_mobile);
  out.on_roaming = static_cast<media::AutoDownload>(p.on_roaming);
  return out;
}

}  // namespace

std::expected<MediaPolicy, NoError> body(Messenger_media_policy& call) {
  return to_wire(messenger::facade::media_policy(call.self->handle()));
}

// Works on a closed messenger too: the store and the media state outlive the engine.
std::expected<Unit, MessengerError> body(Messenger_set_media_policy& call) {
  auto set = messenger::facade::set_media_policy(call.self->handle(), from_wire(call.a1));
  ORLIND_TRY_MAP(convert::error, std::move(set));
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_download_attachment& call) {
  std::optional<std::uint8_t> quality;
  if (call.a2) quality = static_cast<std::uint8_t>(*call.a2);
  auto queued = messenger::facade::download_attachment(call.self->handle(), call.a1, quality);
  ORLIND_TRY_MAP(convert::error, std::move(queued));
  return Unit{};
}

std::expected<ViewOnceOpened, MessengerError> body(Messenger_open_view_once& call) {
  auto opened = messenger::facade::open_view_once(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(opened));
  ViewOnceOpened out;
  out.text = std::move(opened->text);
  out.path = std::move(opened->path);
  out.mime_type = std::move(opened->mime_type);
  out.view_window_s = opened->view_window_s;
  out.view_closes_at_ms = opened->view_closes_at_ms;
  return out;
}

}  // namespace orlind::ffi::fn
