// What a reader takes from profiles, and how the owner's side builds and answers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::v1 {
class ProfilePhoto;
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::size_t kMaxDisplayNameChars = 64;
inline constexpr std::size_t kMaxAboutChars = 140;
inline constexpr std::size_t kMaxAvatarBytes = 49152;
inline constexpr std::size_t kMaxProfilePhotos = 10;
inline constexpr std::size_t kMaxPhotoThumbnailBytes = 512;
inline constexpr std::int64_t kPhotoDefaultLifetimeMs = 2592000000;

// A JPEG of 4 to 49152 bytes starting FF D8 FF.
bool avatar_jpeg_acceptable(std::string_view jpeg);

// A character that changes how the text around it is drawn or that draws nothing: the
// direction marks, embeddings, overrides and isolates, and the control characters other
// than white space. Received names and about texts lose them.
bool is_hidden_control(char32_t c);

// Hidden controls removed, invalid UTF-8 replaced by U+FFFD, trimmed and cut to 64
// characters.
std::string clean_display_name(std::string_view name);

// Hidden controls removed, invalid UTF-8 replaced by U+FFFD, white space runs joined into
// single spaces with none at either end, at most 140 characters.
std::string clean_about(std::string_view text);

// "+" followed by digits, 9 to 16 characters in all, after trimming.
std::optional<std::string> profile_phone(std::string_view phone);

bool profile_photo_acceptable(const v1::ProfilePhoto& photo);

// Expiry of a photo's file; 0 on the wire means 30 days after it was added.
std::int64_t photo_expires_at_ms(const v1::ProfilePhoto& photo);

// The owner uploads a photo again once less than 7 days of its file remain.
inline constexpr std::int64_t kPhotoReuploadMarginMs = 604800000;
bool photo_needs_reupload(const v1::ProfilePhoto& photo, std::int64_t now_ms);

// Applies every reader rule to a received full profile in place: name, avatar picture,
// about text and photos cut and tested, the attachment avatar discarded. Never fails.
void normalize_received_profile(v1::ProfileUpdate& p);

// Link-speed classes 1-4 are recorded; any other value is ignored.
std::optional<int> link_speed_class(std::int32_t wire);

// A full profile replaces the held copy only when it is later; one with time 0 never does.
bool full_profile_is_newer(const v1::ProfileUpdate& p, std::int64_t held_updated_at_ms);

// A stub's name applies when its time is later than the stored one, or 0.
bool stub_name_applies(const v1::ProfileUpdate& stub, std::int64_t held_updated_at_ms);

// The owner's stub: name, phone, time, link speed and bot flag, nothing else.
v1::ProfileUpdate profile_stub(const v1::ProfileUpdate& own, std::int32_t link_speed, bool bot);
bool should_attach_stub(const v1::ProfileUpdate& own, std::int32_t link_speed, bool bot);

// The owner's answer to a ProfileRequest.
enum class ProfileAnswer { None, Full, Stub };
ProfileAnswer answer_profile_request(std::int64_t have_updated_at_ms,
                                     std::optional<std::int64_t> own_full_updated_at_ms);

// The owner's next updated_at_ms: above the previous one and not before now.
std::int64_t next_profile_time_ms(std::int64_t now_ms, std::int64_t previous_ms);

}  // namespace orlind::proto
