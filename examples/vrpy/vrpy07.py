# vrpy07: a script that fails on purpose. The frame keeps what was drawn
# before the error, and the traceback shows in the stderr half of the
# console; the render goes on with the next frame.
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context


def vrpy_main(x: "vrpy_context") -> float:
    ctx = x.layer_out_context
    ctx.rectangle(x.width * 0.1, x.height * 0.1, x.width * 0.3, x.height * 0.3)
    ctx.set_source_rgb(*x.colors[1].rgb)
    ctx.fill()
    print("about to divide by zero on frame", x.frame)
    return x.frame / 0
