"""Text for titles: paragraphs laid out by Pango, drawn with cairo.

cairo's own show_text() places glyphs one by one: it neither joins the
letters of Arabic, nor wraps lines, nor finds a glyph that the chosen font
lacks, nor runs right to left. Pango does all four. A script sets a
paragraph in a box and draws it:

    import varnu_text

    def vrpy_main(x):
        ctx = x.layer_out_context
        block = varnu_text.paragraph(ctx, "Hello, مرحبا", box=(100, 800, 900, 200),
                                     font="Sans Bold 48", align="natural")
        ctx.set_source_rgb(1, 1, 1)
        varnu_text.draw(ctx, block)

Sizes are in the context's user units (full-resolution units on
x.layer_out_context), so "Sans 48" is as tall as cairo's set_font_size(48)
and the picture is the same at every downsample.
"""
import ctypes
import math
import sys
from typing import Any, Callable, Literal, Sequence

import cairo

# Pango's own C library, not PyGObject: PyGObject ties its Python classes to
# the process's GTypes, so only the first interpreter of a process could use
# it, and every effect instance has an interpreter of its own. PyDLL keeps
# the interpreter lock during each call, so that two instances never run
# Pango at once.
try:
    _pango = ctypes.PyDLL("libpango-1.0.so.0")
    _pangocairo = ctypes.PyDLL("libpangocairo-1.0.so.0")
    _gobject = ctypes.PyDLL("libgobject-2.0.so.0")
    _glib = ctypes.PyDLL("libglib-2.0.so.0")
except OSError as error:
    raise ImportError("varnu_text needs Pango: install libpangocairo-1.0-0 (%s)" % error) from None


class _Rectangle(ctypes.Structure):
    x: int
    y: int
    width: int
    height: int
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


# Pointers go by address (ctypes.addressof): pointer types made with
# ctypes.POINTER do not match from one interpreter to the next.
_P = ctypes.c_void_p
# What a _P gives back and takes: an address, None for NULL.
_Address = int | None


def _bind(library: ctypes.CDLL, name: str, result: Any, arguments: list[Any]) -> Any:
    function = getattr(library, name)
    function.restype, function.argtypes = result, arguments
    return function


# Each binding is typed as ctypes calls it: a _P comes back as an _Address,
# a c_char_p as bytes (or None where Pango may give NULL).
_pango_cairo_create_layout: Callable[[_Address], _Address] = _bind(
    _pangocairo, "pango_cairo_create_layout", _P, [_P])
_pango_cairo_update_layout: Callable[[_Address, _Address], None] = _bind(
    _pangocairo, "pango_cairo_update_layout", None, [_P, _P])
_pango_cairo_show_layout: Callable[[_Address, _Address], None] = _bind(
    _pangocairo, "pango_cairo_show_layout", None, [_P, _P])
_pango_cairo_context_set_resolution: Callable[[_Address, float], None] = _bind(
    _pangocairo, "pango_cairo_context_set_resolution", None, [_P, ctypes.c_double])
_pango_cairo_font_map_get_default: Callable[[], _Address] = _bind(
    _pangocairo, "pango_cairo_font_map_get_default", _P, [])
_pango_layout_get_context: Callable[[_Address], _Address] = _bind(
    _pango, "pango_layout_get_context", _P, [_P])
_pango_layout_context_changed: Callable[[_Address], None] = _bind(
    _pango, "pango_layout_context_changed", None, [_P])
_pango_layout_set_font_description: Callable[[_Address, _Address], None] = _bind(
    _pango, "pango_layout_set_font_description", None, [_P, _P])
_pango_layout_set_width: Callable[[_Address, int], None] = _bind(
    _pango, "pango_layout_set_width", None, [_P, ctypes.c_int])
_pango_layout_set_wrap: Callable[[_Address, int], None] = _bind(
    _pango, "pango_layout_set_wrap", None, [_P, ctypes.c_int])
_pango_layout_set_alignment: Callable[[_Address, int], None] = _bind(
    _pango, "pango_layout_set_alignment", None, [_P, ctypes.c_int])
_pango_layout_set_line_spacing: Callable[[_Address, float], None] = _bind(
    _pango, "pango_layout_set_line_spacing", None, [_P, ctypes.c_float])
_pango_layout_set_text: Callable[[_Address, bytes, int], None] = _bind(
    _pango, "pango_layout_set_text", None, [_P, ctypes.c_char_p, ctypes.c_int])
_pango_layout_get_extents: Callable[[_Address, int, int], None] = _bind(
    _pango, "pango_layout_get_extents", None, [_P, _P, _P])
_pango_layout_get_line_count: Callable[[_Address], int] = _bind(
    _pango, "pango_layout_get_line_count", ctypes.c_int, [_P])
_pango_context_set_base_dir: Callable[[_Address, int], None] = _bind(
    _pango, "pango_context_set_base_dir", None, [_P, ctypes.c_int])
_pango_context_load_font: Callable[[_Address, _Address], _Address] = _bind(
    _pango, "pango_context_load_font", _P, [_P, _P])
_pango_find_base_dir: Callable[[bytes, int], int] = _bind(
    _pango, "pango_find_base_dir", ctypes.c_int, [ctypes.c_char_p, ctypes.c_int])
_pango_font_description_from_string: Callable[[bytes], _Address] = _bind(
    _pango, "pango_font_description_from_string", _P, [ctypes.c_char_p])
_pango_font_description_get_family: Callable[[_Address], bytes | None] = _bind(
    _pango, "pango_font_description_get_family", ctypes.c_char_p, [_P])
_pango_font_description_free: Callable[[_Address], None] = _bind(
    _pango, "pango_font_description_free", None, [_P])
_pango_font_describe: Callable[[_Address], _Address] = _bind(
    _pango, "pango_font_describe", _P, [_P])
_pango_font_map_list_families: Callable[[_Address, int, int], None] = _bind(
    _pango, "pango_font_map_list_families", None, [_P, _P, _P])
_pango_font_family_get_name: Callable[[_Address], bytes] = _bind(
    _pango, "pango_font_family_get_name", ctypes.c_char_p, [_P])
_g_object_unref: Callable[[_Address], None] = _bind(
    _gobject, "g_object_unref", None, [_P])
_g_free: Callable[[_Address], None] = _bind(
    _glib, "g_free", None, [_P])

_SCALE = 1024  # Pango units in one user unit
_LEFT, _CENTER, _RIGHT = 0, 1, 2
_WRAP_WORD_CHAR = 2
_DIRECTION_RTL, _DIRECTION_NEUTRAL = 1, 6


def _cairo_t(ctx: cairo.Context) -> _Address:
    """The cairo_t of a pycairo context: the field after the object header,
    as pycairo's C header lays it out."""
    if not isinstance(ctx, cairo.Context):
        raise TypeError("varnu_text: ctx must be a cairo.Context, not %s" % type(ctx).__name__)
    return ctypes.c_void_p.from_address(id(ctx) + object.__basicsize__).value


__all__ = ["Paragraph", "paragraph", "draw"]

# One point is one user unit, as in cairo's set_font_size().
_RESOLUTION = 72.0

# "natural" starts each paragraph on the side its own script starts on.
_ALIGNMENTS = {"natural": _LEFT, "left": _LEFT, "center": _CENTER, "right": _RIGHT}
_VERTICAL = {"top": 0.0, "middle": 0.5, "bottom": 1.0}
_Align = Literal["natural", "left", "center", "right"]
_VerticalAlign = Literal["top", "middle", "bottom"]

# (x, y, width, height), in user units
_Box = tuple[float, float, float, float]

# Families already reported missing, so that each is named once, not on
# every frame.
_reported: set[str] = set()


class _Layout:
    """Owns a PangoLayout: it is given back when the paragraph is dropped."""

    def __init__(self, pointer: _Address) -> None:
        self.pointer = pointer

    # Bound here: the module's globals may be gone when the last frame's
    # paragraphs are freed.
    def __del__(self, unref: Callable[[_Address], None] = _g_object_unref) -> None:
        unref(self.pointer)


class Paragraph:
    """A laid-out paragraph, for the frame it was made in.

    box          the (x, y, width, height) it was set in
    origin       the (x, y) of the layout's top left corner, in user units
    extents      (x, y, width, height) of its lines, in user units
    ink          (x, y, width, height) of the inked pixels, in user units
    line_count   the number of lines after wrapping
    direction    "rtl" or "ltr": the direction of its first strong letter
    """

    def __init__(self, layout: _Layout, text: bytes, box: _Box, origin: tuple[float, float]) -> None:
        self._layout = layout
        self.box = box
        self.origin = origin
        ink, logical = _extents(layout)
        self.extents = _in_user_units(logical, origin)
        self.ink = _in_user_units(ink, origin)
        self.line_count = _pango_layout_get_line_count(layout.pointer)
        rtl = _pango_find_base_dir(text, len(text)) == _DIRECTION_RTL
        self.direction = "rtl" if rtl else "ltr"


def _extents(layout: _Layout) -> tuple[_Rectangle, _Rectangle]:
    ink, logical = _Rectangle(), _Rectangle()
    _pango_layout_get_extents(layout.pointer, ctypes.addressof(ink), ctypes.addressof(logical))
    return ink, logical


def _in_user_units(rect: _Rectangle, origin: tuple[float, float]) -> _Box:
    return (origin[0] + rect.x / _SCALE, origin[1] + rect.y / _SCALE, rect.width / _SCALE, rect.height / _SCALE)


def _installed_families() -> set[str]:
    array, count = _P(), ctypes.c_int()
    _pango_font_map_list_families(_pango_cairo_font_map_get_default(), ctypes.addressof(array), ctypes.addressof(count))
    if not array.value:
        return set()
    families = (_P * count.value).from_address(array.value)
    names = {_pango_font_family_get_name(family).decode("utf-8", "replace").casefold() for family in families}
    _g_free(array.value)
    return names


def _family_of(font_or_description: _Address, describe: bool) -> str:
    description = _pango_font_describe(font_or_description) if describe else font_or_description
    family = (_pango_font_description_get_family(description) or b"").decode("utf-8", "replace")
    if describe:
        _pango_font_description_free(description)
    return family


def _report_missing_family(context: _Address, description: _Address) -> None:
    """Names, once, a family none of whose names is installed, and the font
    that stands in for it."""
    family = _family_of(description, False)
    names = [name.strip().casefold() for name in family.split(",") if name.strip()]
    if not names or family in _reported:
        return
    installed = _installed_families()
    if any(name in installed for name in names):
        return
    _reported.add(family)
    font = _pango_context_load_font(context, description)
    used = "none"
    if font:
        used = _family_of(font, True)
        _g_object_unref(font)
    print("varnu_text: font '%s' is not installed; using '%s'" % (family, used), file=sys.stderr)


def paragraph(ctx: cairo.Context, text: str, box: Sequence[float], font: str = "Sans 24",
              align: _Align = "natural", valign: _VerticalAlign = "top", line_spacing: float = 1.0) -> Paragraph:
    """Lays text out for ctx in box = (x, y, width, height).

    font          a Pango font description: "Family Style Size", e.g.
                  "DejaVu Serif Italic 36" or "Noto Sans, Sans Bold 48" (a
                  list: the first installed family is used); size in user units
    align         "natural" (each paragraph from its own start side: left
                  for Latin, right for Arabic or Hebrew), "left", "center"
                  or "right"
    valign        "top", "middle" or "bottom" of the box
    line_spacing  the distance between baselines, in font heights

    Lines wrap at word ends, or inside a word longer than the width. Text
    taller than the box overflows it; compare extents with box to check.
    """
    for name, value in (("text", text), ("font", font)):
        if not isinstance(value, str):
            raise TypeError("varnu_text.paragraph(): %s must be a str, not %s" % (name, type(value).__name__))
    if align not in _ALIGNMENTS:
        raise ValueError("varnu_text.paragraph(): align must be one of %s, not %r" % (", ".join(_ALIGNMENTS), align))
    if valign not in _VERTICAL:
        raise ValueError("varnu_text.paragraph(): valign must be one of %s, not %r" % (", ".join(_VERTICAL), valign))
    x, y, width, height = (float(value) for value in box)
    if not all(math.isfinite(value) for value in (x, y, width, height)):
        raise ValueError("varnu_text.paragraph(): box must be four finite numbers, not %r" % (box,))
    if not 0 < width < 1e6:
        raise ValueError("varnu_text.paragraph(): the box's width must be above 0 and below 1e6, not %r" % width)
    spacing = float(line_spacing)
    if not 0 <= spacing < 1000:
        raise ValueError("varnu_text.paragraph(): line_spacing must be from 0 to 1000, not %r" % line_spacing)
    utf8 = text.replace("\0", "").encode("utf-8", "replace")

    layout = _Layout(_pango_cairo_create_layout(_cairo_t(ctx)))
    context = _pango_layout_get_context(layout.pointer)
    _pango_cairo_context_set_resolution(context, _RESOLUTION)
    if align != "natural":
        # Pango swaps left and right for a paragraph whose direction is
        # not the context's; a context of no direction keeps them as said.
        _pango_context_set_base_dir(context, _DIRECTION_NEUTRAL)
    _pango_layout_context_changed(layout.pointer)
    description = _pango_font_description_from_string(font.encode("utf-8", "replace"))
    try:
        _report_missing_family(context, description)
        _pango_layout_set_font_description(layout.pointer, description)
    finally:
        _pango_font_description_free(description)
    _pango_layout_set_width(layout.pointer, int(width * _SCALE))
    _pango_layout_set_wrap(layout.pointer, _WRAP_WORD_CHAR)
    _pango_layout_set_alignment(layout.pointer, _ALIGNMENTS[align])
    _pango_layout_set_line_spacing(layout.pointer, spacing)
    _pango_layout_set_text(layout.pointer, utf8, len(utf8))

    _, logical = _extents(layout)
    top = y + (height - logical.height / _SCALE) * _VERTICAL[valign]
    return Paragraph(layout, utf8, (x, y, width, height), (x, top))


def draw(ctx: cairo.Context, block: Paragraph) -> None:
    """Draws the paragraph block on ctx with ctx's current source; the
    current path is cleared."""
    if not isinstance(block, Paragraph):
        raise TypeError("varnu_text.draw(): block must be a paragraph from varnu_text.paragraph(), not %s"
                        % type(block).__name__)
    pointer = _cairo_t(ctx)
    ctx.new_path()
    ctx.save()
    ctx.move_to(*block.origin)
    _pango_cairo_update_layout(pointer, block._layout.pointer)
    _pango_cairo_show_layout(pointer, block._layout.pointer)
    ctx.restore()
    ctx.new_path()
