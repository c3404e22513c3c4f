#pragma once

// Watches the pipelines that a test's media elements end up in, and the webrtcbin of each,
// through weak references: a test tells from it whether a closed connection's pipeline and
// webrtcbin were really freed.

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

namespace orlind::app::calls::rtc::gst::testmedia {

class PipelineWatch : public std::enable_shared_from_this<PipelineWatch> {
 public:
  ~PipelineWatch() {
    for (auto& w : _refs) g_weak_ref_clear(&w->ref);
  }

  // Starts watching the pipeline that the sink `made` is put into (by the platform, later):
  // the first event through its sink pad finds it.
  void watch(GstElement* made) {
    GstPad* pad = made ? gst_element_get_static_pad(made, "sink") : nullptr;
    if (!pad) return;
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad* pad, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
          (*static_cast<std::shared_ptr<PipelineWatch>*>(data))->found(GST_OBJECT(pad));
          return GST_PAD_PROBE_REMOVE;
        },
        new std::shared_ptr<PipelineWatch>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<PipelineWatch>*>(data); });
    gst_object_unref(pad);
  }

  struct Count {
    int pipelines = 0;
    int webrtcbins = 0;
  };
  // How many were seen in all, and how many of them are alive now.
  Count seen() {
    std::lock_guard lock(_mutex);
    Count c;
    for (auto& w : _refs) (w->webrtcbin ? c.webrtcbins : c.pipelines)++;
    return c;
  }
  Count alive() {
    std::lock_guard lock(_mutex);
    Count c;
    for (auto& w : _refs)
      if (GObject* o = static_cast<GObject*>(g_weak_ref_get(&w->ref))) {
        (w->webrtcbin ? c.webrtcbins : c.pipelines)++;
        g_object_unref(o);
      }
    return c;
  }

 private:
  struct Ref {
    GWeakRef ref;
    bool webrtcbin = false;
  };

  void found(GstObject* object) {
    // The topmost bin holding it.
    GstObject* top = GST_OBJECT(gst_object_ref(object));
    while (GstObject* parent = gst_object_get_parent(top)) {
      gst_object_unref(top);
      top = parent;
    }
    if (GST_IS_PIPELINE(top)) {
      add(G_OBJECT(top), false);
      GstIterator* it = gst_bin_iterate_elements(GST_BIN(top));
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && g_str_equal(GST_OBJECT_NAME(f), "webrtcbin")) add(G_OBJECT(e), true);
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(it);
    }
    gst_object_unref(top);
  }

  void add(GObject* o, bool webrtcbin) {
    std::lock_guard lock(_mutex);
    for (auto& w : _refs) {
      GObject* known = static_cast<GObject*>(g_weak_ref_get(&w->ref));
      if (known) g_object_unref(known);
      if (known == o) return;
    }
    auto r = std::make_unique<Ref>();
    g_weak_ref_init(&r->ref, o);
    r->webrtcbin = webrtcbin;
    _refs.push_back(std::move(r));
  }

  std::mutex _mutex;
  std::vector<std::unique_ptr<Ref>> _refs;
};

}  // namespace orlind::app::calls::rtc::gst::testmedia
