#pragma once

// Fetching the signed release manifest. The direct fetch asks each server base
// in turn over the app's HTTP transport and keeps the first document that
// verifies; the fetch "through" lets another function (the core's fetch)
// obtain the text and verifies it here all the same. Answers run later on the
// event loop.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "data/model/model_transport.h"
#include "updates/release_manifest.h"

namespace orlind::app {

struct FetchedManifest {
  ReleaseManifest manifest;
  QString document;  // the raw signed text, as stored in "update_manifest"
};

using ManifestDone = std::function<void(std::optional<FetchedManifest>)>;
// A GET of `url` that answers the body, or nothing on any failure or past `limit` bytes.
using ManifestGet = std::function<void(const QUrl& url, qsizetype limit,
                                       std::function<void(std::optional<QByteArray>)> done)>;

// The HTTPS GET of the manifest fetch: 15 s for the head, 20 s of silence at most
// in the body, only status 200, nothing once more than `limit` bytes arrived.
void httpGet(std::shared_ptr<ModelTransport> transport, const QUrl& url, qsizetype limit,
             std::function<void(std::optional<QByteArray>)> done);
// `httpGet` over a fresh transport from `make` per request.
ManifestGet httpGetWith(std::function<std::shared_ptr<ModelTransport>()> make);

void fetchReleaseManifest(const QStringList& bases, const QString& keyBase64, ManifestGet get,
                          ManifestKind kind, ManifestDone done);

// `fetch` gets the cleaned bases and answers a document text, nothing, or its
// error (the core not loaded yet); a text is verified as a phone manifest, an
// error is passed on for the caller to decide.
using ThroughAnswer = std::expected<std::optional<QString>, QString>;
using ManifestThrough = std::function<void(const QStringList& bases, std::function<void(ThroughAnswer)> done)>;
using ThroughDone = std::function<void(std::expected<std::optional<FetchedManifest>, QString>)>;
void fetchReleaseManifestThrough(ManifestThrough fetch, const QStringList& bases,
                                 const QString& keyBase64, ThroughDone done);

}  // namespace orlind::app
