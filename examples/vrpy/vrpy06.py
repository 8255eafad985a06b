# vrpy06: the console. What a script prints goes to the stdout half and
# what it writes to sys.stderr to the stderr half; the effect draws each
# on the frame at the "stdout" and "stderr" points when their "show"
# switches are on, and varnu-render --console also prints them per frame.
import sys
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context


def vrpy_main(x: "vrpy_context") -> None:
    print("frame %d at %.3f s, %gx%g units" % (x.frame, x.time, x.width, x.height))
    print("floats:", ", ".join("%g" % f for f in x.floats))
    print("point 0: (%g, %g)" % x.points[0].xy)
    print("color 0: r %.2f g %.2f b %.2f" % x.colors[0].rgb)
    if x.frame % 2:
        sys.stderr.write("odd frame %d: a line in the stderr half\n" % x.frame)
