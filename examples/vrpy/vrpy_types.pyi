# The world a varnu python script sees, typed for editors and type checkers.
# Nothing here runs: the effect defines these classes in every script's
# namespace before it runs the file, and hands vrpy_main a new context
# object every frame. Import the names only for the checker:
#
#     from typing import TYPE_CHECKING
#     if TYPE_CHECKING:
#         from vrpy_types import vrpy_context
#
#     def vrpy_main(x: "vrpy_context") -> None: ...
#
# Units are full-resolution units unless a name says pixels; see
# docs/scripting.md.
from typing import Any, Literal

import cairo

class vrpy_point:
    def __init__(self, x: float, y: float) -> None: ...
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    @property
    def xy(self) -> tuple[float, float]: ...

class vrpy_color:
    """Channels from 0 to 1, rounded to six decimals."""

    def __init__(self, r: float, g: float, b: float) -> None: ...
    @property
    def r(self) -> float: ...
    @property
    def g(self) -> float: ...
    @property
    def b(self) -> float: ...
    @property
    def rgb(self) -> tuple[float, float, float]: ...

class vrpy_path_point:
    """A mask vertex; its tangents are absolute positions."""

    def __init__(
        self, x_in: float, y_in: float, x: float, y: float, x_out: float, y_out: float
    ) -> None: ...
    @property
    def x_in(self) -> float: ...
    @property
    def y_in(self) -> float: ...
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    @property
    def x_out(self) -> float: ...
    @property
    def y_out(self) -> float: ...

class vrpy_path:
    """A mask. A closed one repeats its first vertex at the end."""

    def __init__(self, path_points: tuple[vrpy_path_point, ...], is_closed: int) -> None: ...
    @property
    def path_points(self) -> tuple[vrpy_path_point, ...]: ...
    @property
    def is_closed(self) -> int: ...

class vrpy_object:
    """Takes any attribute."""

    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...

class vrpy_pixel:
    """What vrpy_layer.get_pixel returns (a vrpy_object with these four
    attributes): premultiplied channels from 0 to 1."""

    r: float
    g: float
    b: float
    a: float

class vrpy_layer:
    def __init__(self, surface: cairo.ImageSurface | Literal[0]) -> None: ...
    @property
    def surface(self) -> cairo.ImageSurface | Literal[0]:
        """In pixels of the current resolution; the integer 0 when the layer
        could not be had."""
    def get_pixel(self, x: float, y: float) -> vrpy_pixel:
        """The nearest pixel of the surface, clamped to its edges; x and y in
        surface pixels. Needs `import math` at the script's top level."""
    def draw(
        self, ctx: cairo.Context, centerX: float, centerY: float, scale: float, rotation: float
    ) -> None:
        """Paints the layer on ctx, its centre at (centerX, centerY) of ctx's
        user space, scaled and turned by rotation radians; leaves the layer as
        ctx's source."""

class vrpy_context:
    """The x that vrpy_main receives: at run time a vrpy_object carrying
    exactly these attributes, made anew every frame."""

    floats: tuple[float, float, float, float, float, float, float, float]
    points: tuple[vrpy_point, vrpy_point, vrpy_point, vrpy_point]
    colors: tuple[vrpy_color, vrpy_color, vrpy_color, vrpy_color]
    paths: tuple[vrpy_path, vrpy_path]
    layers: tuple[vrpy_layer, vrpy_layer, vrpy_layer, vrpy_layer]
    time: float
    """The frame's time in seconds."""
    frame: int
    """The frame number: time over frame duration, rounded."""
    width: float
    height: float
    downsample_x: float
    """Render size over full size; includes the pixel aspect ratio."""
    downsample_y: float
    layer_out_surface: cairo.ImageSurface
    """The output, ARGB32, in pixels of the current resolution."""
    layer_out_context: cairo.Context
    """On the output, scaled by the downsample factors."""
    script_path: str
    subframe: int
    """This sub-frame of a motion-blurred frame, 0 to subframes - 1; 0 without blur."""
    subframes: int
    """How many sub-frames the frame has; 1 without blur."""
    first_frame: int | None
    """The composition's first frame; None when the host does not say."""
    last_frame: int | None
    """The composition's last frame, inclusive; None when the host does not say."""
    rate: float | None
    """The composition's frames per second; None when the host does not say."""

def vrpy_main(x: vrpy_context) -> object:
    """The function a script defines; the effect calls it once a frame and
    ignores what it returns."""
