/*
 * Asks the server bases one after another for the manifest and stops at the first text that
 * verifies under the given key. A failed request, a status other than 200, an oversized body and a
 * rejected document all have the same effect: the walk moves on to the next base. The second entry
 * point leaves the fetching to a function of the caller but runs the same verification on its
 * answer. httpGet takes over the transport it is given and closes it before it answers.
 */
#include "updates/manifest_fetch.h"

#include <QStringDecoder>
#include <QTimer>

namespace orlind::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeadLimit = 20s;
constexpr auto kSilenceLimit = 20s;

void later(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }

// Nothing owns a walk but the callback of the request under way, which holds it through a shared
// pointer. It must therefore be created with make_shared, and it dies once its last callback is
// released.
struct Walk : std::enable_shared_from_this<Walk> {
  QStringList bases;
  QString key;
  ManifestGet get;
  ManifestKind kind = ManifestKind::android;
  ManifestDone done;
  qsizetype next = 0;

  // Has one request under way at a time. The loop only skips bases that give no address; after a
  // request it returns, and the callback calls step again. As next moves on before the request, no
  // base is asked twice.
  void step() {
    while (next < bases.size()) {
      const auto url = manifestUrl(bases[next++], kind);
      if (!url) continue;
      auto self = shared_from_this();
      get(*url, kMaxManifestChars, [self](std::optional<QByteArray> body) {
        if (body) {
          // Malformed sequences become replacement characters; the signature then fails.
          const QString text = QString::fromUtf8(*body);
          if (auto m = verifyReleaseManifest(text, self->key, self->kind)) {
            self->done(FetchedManifest{std::move(*m), text});
            return;
          }
        }
        self->step();
      });
      return;
    }
    done(std::nullopt);
  }
};

}  // namespace

void httpGet(std::shared_ptr<ModelTransport> transport, const QUrl& url, qsizetype limit,
             std::function<void(std::optional<QByteArray>)> done) {
  ModelRequest request;
  request.method = "GET";
  request.url = url;
  transport->send(std::move(request), kHeadLimit, [transport, limit, done](SendResult result) {
    if (!result) {
      transport->close();
      done(std::nullopt);
      return;
    }
    ResponsePtr response = *result;
    if (response->status() != 200) {
      // The body of a refused answer is read to its end and dropped, and only then is the
      // transport closed.
      response->text(kSilenceLimit, [transport, response, done](QString) {
        transport->close();
        done(std::nullopt);
      });
      return;
    }
    // The response lives until its body ended; holding it in its own callbacks
    // would keep it for good.
    auto held = std::make_shared<ResponsePtr>(response);
    auto body = std::make_shared<QByteArray>();
    response->stream(
        kSilenceLimit,
        [body, limit, transport, held, done](QByteArrayView bytes) {
          body->append(bytes);
          // The check follows the append, so a body of exactly limit bytes passes and one byte
          // more ends the fetch.
          if (body->size() <= limit) return true;
          // This runs inside a callback of the response itself, so releasing the response and
          // closing the transport wait for the next turn of the event loop.
          later([transport, held, done] {
            held->reset();
            transport->close();
            done(std::nullopt);
          });
          return false;
        },
        [body, transport, held, done](const std::optional<ModelException>& error) {
          later([held] { held->reset(); });
          transport->close();
          done(error ? std::nullopt : std::optional<QByteArray>(*body));
        });
  });
}

ManifestGet httpGetWith(std::function<std::shared_ptr<ModelTransport>()> make) {
  // Calls make for each request, because httpGet closes its transport at the end and a second
  // request could not reuse it.
  return [make](const QUrl& url, qsizetype limit, std::function<void(std::optional<QByteArray>)> done) {
    httpGet(make(), url, limit, std::move(done));
  };
}

void fetchReleaseManifest(const QStringList& bases, const QString& keyBase64, ManifestGet get,
                          ManifestKind kind, ManifestDone done) {
  // Without a key no document can verify, so no base is asked. The answer is still posted, so done
  // does not run inside this call.
  if (keyBase64.isEmpty()) {
    later([done] { done(std::nullopt); });
    return;
  }
  auto walk = std::make_shared<Walk>();
  walk->bases = cleanManifestBases(bases);
  walk->key = keyBase64;
  walk->get = std::move(get);
  walk->kind = kind;
  walk->done = std::move(done);
  walk->step();
}

void fetchReleaseManifestThrough(ManifestThrough fetch, const QStringList& bases,
                                 const QString& keyBase64, ThroughDone done) {
  if (keyBase64.isEmpty()) {
    later([done] { done(std::nullopt); });
    return;
  }
  fetch(cleanManifestBases(bases), [keyBase64, done](ThroughAnswer answer) {
    // An error stays distinct from an empty answer: the caller gets it unchanged, while a missing,
    // oversized or unverified text becomes nothing.
    if (!answer) {
      done(std::unexpected(answer.error()));
      return;
    }
    const std::optional<QString>& text = *answer;
    if (!text || text->size() > kMaxManifestChars) {
      done(std::nullopt);
      return;
    }
    auto m = verifyReleaseManifest(*text, keyBase64, ManifestKind::android);
    done(m ? std::optional<FetchedManifest>(FetchedManifest{std::move(*m), *text}) : std::nullopt);
  });
}

}  // namespace orlind::app
