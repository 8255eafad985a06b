"""Strings set on a playing GStreamer element: GStreamer's frei0r element
then hands the module the text itself where frei0r specifies a pointer to
it. The new values must apply, a value that is not text must be refused,
and nothing may crash.

    python3 gst_playing_test.py      (FREI0R_PATH names the module's folder)
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

WIDTH, HEIGHT = 320, 240
Gst.init(None)
pipeline = Gst.parse_launch(
    "videotestsrc pattern=black ! video/x-raw,width=%d,height=%d,framerate=24/1 ! videoconvert ! "
    "frei0r-filter-varnu-python name=effect script=example1 stdout=false stderr=false ! "
    "videoconvert ! video/x-raw,format=RGBA ! appsink name=sink sync=false max-buffers=1" % (WIDTH, HEIGHT))
effect, sink = pipeline.get_by_name("effect"), pipeline.get_by_name("sink")
if effect is None:
    sys.exit("no frei0r-filter-varnu-python element")


def pixel(x, y):
    sample = sink.emit("pull-sample")
    if sample is None:
        sys.exit("the pipeline ended early")
    buffer = sample.get_buffer()
    ok, info = buffer.map(Gst.MapFlags.READ)
    try:
        at = (y * WIDTH + x) * 4
        return tuple(info.data[at:at + 3])
    finally:
        buffer.unmap(info)


def near(have, want):
    return all(abs(a - b) <= 12 for a, b in zip(have, want))


def wait_for(x, y, want, what):
    # Frames already on their way still show the old value.
    for _ in range(12):
        have = pixel(x, y)
        if near(have, want):
            return
    sys.exit("%s: pixel %d,%d is %s, expected %s" % (what, x, y, have, want))


pipeline.set_state(Gst.State.PLAYING)
centre = (WIDTH // 2, HEIGHT // 2)
wait_for(*centre, (204, 0, 0), "before any change")  # example 1's red disc at 80 %
# Example 4 fills the mask on path 0 with white at half alpha.
effect.set_property("path-0", "0.25/0.25 0.75/0.25 0.75/0.75 0.25/0.75")
effect.set_property("script", "example4")
wait_for(*centre, (128, 128, 128), "script and mask set while playing")
wait_for(48, 120, (0, 0, 0), "outside the mask")
# A value the module does not understand passes the frames through.
effect.set_property("script", "example")
wait_for(*centre, (0, 0, 0), "a script not understood")
pipeline.set_state(Gst.State.NULL)
print("ok", flush=True)
