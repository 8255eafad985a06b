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
import sys

try:
    import gi

    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
except (ImportError, ValueError) as error:
    raise ImportError("varnu_text needs Pango for Python: install python3-gi, python3-gi-cairo and "
                      "gir1.2-pango-1.0 (%s)" % error) from None
try:
    from gi.repository import Pango, PangoCairo
except Exception as error:
    # PyGObject keeps its Python types in the process's GTypes, so only the
    # first interpreter of a process that loads it can use it.
    raise ImportError("varnu_text: Pango loads in one effect instance per host process, and another "
                      "instance of this process loaded it first (%s: %s)" % (type(error).__name__, error)) from None

__all__ = ["Paragraph", "paragraph", "draw"]

# One point is one user unit, as in cairo's set_font_size().
_RESOLUTION = 72.0

# "natural" starts each paragraph on the side its own script starts on.
_ALIGNMENTS = {
    "natural": Pango.Alignment.LEFT,
    "left": Pango.Alignment.LEFT,
    "center": Pango.Alignment.CENTER,
    "right": Pango.Alignment.RIGHT,
}
_VERTICAL = {"top": 0.0, "middle": 0.5, "bottom": 1.0}

# Families already reported missing, so that each is named once, not on
# every frame.
_reported = set()


class Paragraph:
    """A laid-out paragraph.

    box          the (x, y, width, height) it was set in
    origin       the (x, y) of the layout's top left corner, in user units
    extents      (x, y, width, height) of its lines, in user units
    ink          (x, y, width, height) of the inked pixels, in user units
    line_count   the number of lines after wrapping
    direction    "rtl" or "ltr": the direction of its first strong letter
    layout       the Pango.Layout itself, for anything this module lacks
    """

    def __init__(self, layout, box, origin):
        self.layout = layout
        self.box = box
        self.origin = origin
        ink, logical = layout.get_extents()
        self.extents = _in_user_units(logical, origin)
        self.ink = _in_user_units(ink, origin)
        self.line_count = layout.get_line_count()
        direction = Pango.find_base_dir(layout.get_text(), -1)
        self.direction = "rtl" if direction == Pango.Direction.RTL else "ltr"


def _in_user_units(rect, origin):
    scale = float(Pango.SCALE)
    return (origin[0] + rect.x / scale, origin[1] + rect.y / scale, rect.width / scale, rect.height / scale)


def _checked_font(layout, font):
    """The font description for font, reporting once a family not installed."""
    description = Pango.FontDescription.from_string(font)
    families = [name.strip() for name in (description.get_family() or "").split(",") if name.strip()]
    if not families:
        return description
    installed = {family.get_name().casefold() for family in PangoCairo.FontMap.get_default().list_families()}
    if any(name.casefold() in installed for name in families):
        return description
    key = description.get_family()
    if key not in _reported:
        _reported.add(key)
        loaded = layout.get_context().load_font(description)
        used = loaded.describe().get_family() if loaded is not None else "none"
        print("varnu_text: font '%s' is not installed; using '%s'" % (key, used), file=sys.stderr)
    return description


def paragraph(ctx, text, box, font="Sans 24", align="natural", valign="top", line_spacing=1.0):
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
    if align not in _ALIGNMENTS:
        raise ValueError("varnu_text.paragraph(): align must be one of %s, not %r" % (", ".join(_ALIGNMENTS), align))
    if valign not in _VERTICAL:
        raise ValueError("varnu_text.paragraph(): valign must be one of %s, not %r" % (", ".join(_VERTICAL), valign))
    x, y, width, height = (float(value) for value in box)
    if not width > 0:
        raise ValueError("varnu_text.paragraph(): the box's width must be positive, not %r" % width)

    layout = PangoCairo.create_layout(ctx)
    context = layout.get_context()
    PangoCairo.context_set_resolution(context, _RESOLUTION)
    if align != "natural":
        # Pango swaps left and right for a paragraph whose direction is
        # not the context's; a context of no direction keeps them as said.
        context.set_base_dir(Pango.Direction.NEUTRAL)
    layout.context_changed()
    layout.set_font_description(_checked_font(layout, font))
    layout.set_width(int(width * Pango.SCALE))
    layout.set_wrap(Pango.WrapMode.WORD_CHAR)
    layout.set_alignment(_ALIGNMENTS[align])
    layout.set_line_spacing(float(line_spacing))
    layout.set_text(text, -1)

    _, logical = layout.get_extents()
    top = y + (height - logical.height / float(Pango.SCALE)) * _VERTICAL[valign]
    return Paragraph(layout, (x, y, width, height), (x, top))


def draw(ctx, block):
    """Draws the paragraph block on ctx with ctx's current source."""
    ctx.save()
    ctx.move_to(*block.origin)
    PangoCairo.update_layout(ctx, block.layout)
    PangoCairo.show_layout(ctx, block.layout)
    ctx.restore()
