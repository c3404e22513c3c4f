/* A webcam that is slow to open, for the walks: a GStreamer plugin whose device provider lists
 * one "Video/Source" device, as a webcam's provider does, and whose element is a moving test
 * picture that takes WALK_CAMERA_OPEN_MS (8000 unless set) to open, as a slow USB camera's
 * driver can. The walk builds it into a folder of its own and names that folder in
 * GST_PLUGIN_PATH for the app; nothing else sees it.
 *
 *   cc -shared -fPIC -o libwalkslowcam.so slow_camera.c $(pkg-config --cflags --libs gstreamer-1.0)
 */
#include <gst/gst.h>
#include <stdlib.h>

#define PACKAGE "walkslowcam"

/* ---- the element: a live test picture whose opening takes its time ---- */

typedef struct {
  GstBin parent;
} WalkSlowCam;
typedef struct {
  GstBinClass parent_class;
} WalkSlowCamClass;

G_DEFINE_TYPE(WalkSlowCam, walk_slow_cam, GST_TYPE_BIN)

/* A line on the app's standard error with the time of day, to set beside the walk's own. */
static void stamp(const char* what, long ms) {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* clock = g_date_time_format(now, "%H:%M:%S");
  gchar* line = g_strdup_printf(what, ms);
  g_printerr("walkslowcam: %s.%03d %s\n", clock, g_date_time_get_microsecond(now) / 1000, line);
  g_free(line);
  g_free(clock);
  g_date_time_unref(now);
}

static GstStateChangeReturn walk_slow_cam_change_state(GstElement* element,
                                                       GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    const char* ms = g_getenv("WALK_CAMERA_OPEN_MS");
    const long wait = ms ? strtol(ms, NULL, 10) : 8000;
    stamp("opening, %ld ms", wait);
    g_usleep((gulong)wait * 1000);
    stamp("open", 0);
  }
  return GST_ELEMENT_CLASS(walk_slow_cam_parent_class)->change_state(element, transition);
}

static void walk_slow_cam_init(WalkSlowCam* self) {
  GstElement* src = gst_element_factory_make("videotestsrc", NULL);
  g_object_set(src, "is-live", TRUE, "pattern", 18 /* ball */, NULL);
  GstElement* caps = gst_element_factory_make("capsfilter", NULL);
  GstCaps* c = gst_caps_from_string("video/x-raw,width=640,height=480,framerate=30/1");
  g_object_set(caps, "caps", c, NULL);
  gst_caps_unref(c);
  gst_bin_add_many(GST_BIN(self), src, caps, NULL);
  gst_element_link(src, caps);
  GstPad* pad = gst_element_get_static_pad(caps, "src");
  gst_element_add_pad(GST_ELEMENT(self), gst_ghost_pad_new("src", pad));
  gst_object_unref(pad);
}

static void walk_slow_cam_class_init(WalkSlowCamClass* klass) {
  GstElementClass* e = GST_ELEMENT_CLASS(klass);
  e->change_state = walk_slow_cam_change_state;
  gst_element_class_set_static_metadata(e, "Walk slow camera", "Source/Video",
                                        "A test picture that is slow to open", "Orlind walks");
  static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                            GST_STATIC_CAPS("video/x-raw"));
  gst_element_class_add_static_pad_template(e, &src);
}

/* ---- the device ---- */

typedef struct {
  GstDevice parent;
} WalkSlowCamDevice;
typedef struct {
  GstDeviceClass parent_class;
} WalkSlowCamDeviceClass;

G_DEFINE_TYPE(WalkSlowCamDevice, walk_slow_cam_device, GST_TYPE_DEVICE)

static GstElement* walk_slow_cam_device_create_element(GstDevice* device, const gchar* name) {
  (void)device;
  return gst_element_factory_make("walkslowcam", name);
}

static void walk_slow_cam_device_init(WalkSlowCamDevice* self) { (void)self; }

static void walk_slow_cam_device_class_init(WalkSlowCamDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = walk_slow_cam_device_create_element;
}

/* ---- the device provider ---- */

typedef struct {
  GstDeviceProvider parent;
} WalkSlowCamProvider;
typedef struct {
  GstDeviceProviderClass parent_class;
} WalkSlowCamProviderClass;

G_DEFINE_TYPE(WalkSlowCamProvider, walk_slow_cam_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* walk_slow_cam_provider_probe(GstDeviceProvider* provider) {
  (void)provider;
  stamp("listed", 0);
  GstCaps* caps = gst_caps_from_string("video/x-raw,width=640,height=480,framerate=30/1");
  GstDevice* d = g_object_new(walk_slow_cam_device_get_type(), "display-name", "Walk slow camera",
                              "device-class", "Video/Source", "caps", caps, NULL);
  gst_caps_unref(caps);
  return g_list_append(NULL, gst_object_ref_sink(d));
}

static void walk_slow_cam_provider_init(WalkSlowCamProvider* self) { (void)self; }

static void walk_slow_cam_provider_class_init(WalkSlowCamProviderClass* klass) {
  GstDeviceProviderClass* p = GST_DEVICE_PROVIDER_CLASS(klass);
  p->probe = walk_slow_cam_provider_probe;
  gst_device_provider_class_set_static_metadata(p, "Walk slow camera provider", "Video/Source",
                                                "Lists the walk's slow camera", "Orlind walks");
}

static gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "walkslowcam", GST_RANK_NONE, walk_slow_cam_get_type()) &&
         gst_device_provider_register(plugin, "walkslowcamprovider", GST_RANK_PRIMARY,
                                      walk_slow_cam_provider_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, walkslowcam, "A slow camera for the walks",
                  plugin_init, "1.0", "LGPL", PACKAGE, "https://localhost/")
