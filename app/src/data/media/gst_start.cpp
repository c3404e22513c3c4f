#include "data/media/gst_start.h"

#include <gst/gst.h>

#include <QFile>
#include <QRegularExpression>
#include <mutex>

#include "shell/startup_log.h"

namespace orlind::app {

namespace {

// The elements that reach sound only through ALSA's library.
constexpr const char* kAlsaOnly[] = {"openalsrc", "openalsink", "alsasrc", "alsasink"};

QByteArray systemCardListing() {
  QFile f(QStringLiteral("/proc/asound/cards"));
  // Absent where the kernel has no sound driver at all: no card either.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

bool alsaListsACard(const QByteArray& cards) {
  // A card's line: its index, then its id in brackets (" 0 [PCH            ]: HDA-Intel ...").
  static const QRegularExpression card(QStringLiteral("^\\s*\\d+\\s+\\["), QRegularExpression::MultilineOption);
  return card.match(QString::fromUtf8(cards)).hasMatch();
}

void leaveOutAlsaOnlySound(const QByteArray& cards) {
  if (alsaListsACard(cards)) return;
  bool any = false;
  for (const char* name : kAlsaOnly) {
    GstPluginFeature* f = gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY);
    if (!f) continue;
    if (gst_plugin_feature_get_rank(f) != GST_RANK_NONE) {
      gst_plugin_feature_set_rank(f, GST_RANK_NONE);
      any = true;
    }
    gst_object_unref(f);
  }
  if (any) startupLog(QStringLiteral("sound: this computer has no sound card; sound goes only through a sound server"));
}

bool startGstreamer(QString* why) {
  static std::once_flag once;
  static QString failure;
  std::call_once(once, [] {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      failure = QStringLiteral("GStreamer did not start: ") +
                (err && err->message ? QString::fromUtf8(err->message) : QStringLiteral("unknown error"));
      g_clear_error(&err);
      return;
    }
    leaveOutAlsaOnlySound(systemCardListing());
  });
  if (!failure.isEmpty() && why) *why = failure;
  return failure.isEmpty();
}

}  // namespace orlind::app
