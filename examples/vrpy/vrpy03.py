# vrpy03: state carried from frame to frame. Globals survive between the
# frames an instance renders, so this counter and these particles grow with
# every frame rendered, in order. Rendered with --jobs, give --preroll too,
# or each process starts from an empty state at its first frame. With motion
# blur a frame is drawn once per sub-frame: the state moves on only at the
# first (x.subframe 0), so it advances once a frame, blurred or not.
#   float 0   particles born per frame (added to 3)
#   point 3   and point 2: the fountain rises half-way between them
#   color 1   the particles' colour
import math
import random
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context

# Made once per interpreter: the first run of the file sets them, later
# frames find them already there.
if "frames_seen" not in globals():
    frames_seen = 0
    particles = []
    rng = random.Random(1234)


def advance(x: "vrpy_context") -> None:
    global frames_seen
    frames_seen += 1
    born = max(0, int(3 + x.floats[0]))
    (ax, ay), (bx, by) = x.points[3].xy, x.points[2].xy
    ox, oy = (ax + bx) / 2, (ay + by) / 2
    lift = x.height / 40.0
    for _ in range(born):
        particles.append([ox, oy, rng.uniform(-0.3, 0.3) * lift, -rng.uniform(0.7, 1.0) * lift])
    for p in particles:
        p[0] += p[2]
        p[1] += p[3]
        p[3] += lift / 30.0  # gravity
    particles[:] = [p for p in particles if p[1] < x.height + 10][-2000:]


def vrpy_main(x: "vrpy_context") -> None:
    if x.subframe == 0:
        advance(x)
    ctx = x.layer_out_context

    ctx.set_source_rgb(*x.colors[1].rgb)
    for p in particles:
        ctx.arc(p[0], p[1], 3, 0, 2 * math.pi)
        ctx.fill()

    ctx.set_font_size(x.height / 12)
    ctx.move_to(x.width * 0.05, x.height * 0.92)
    ctx.show_text("frames rendered: %d  particles: %d" % (frames_seen, len(particles)))
