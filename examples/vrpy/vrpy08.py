# vrpy08: a lower third in two scripts, set with varnu_text (Pango): the
# name in Latin on the left, the same in Arabic on the right, its letters
# joined and running right to left. The band slides in over the first
# half second.
#   float 0   seconds the band takes to slide in (added to 0.5)
#   color 0   the text, color 1 the band
from typing import TYPE_CHECKING

import varnu_text

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context

NAME = "Layla Haddad"
ROLE = "Correspondent, Beirut"
NAME_AR = "ليلى حداد"
ROLE_AR = "مراسلة، بيروت"


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    w, h = x.width, x.height
    slide = max(0.01, 0.5 + x.floats[0])
    shown = min(1.0, x.time / slide)
    shown = 1 - (1 - shown) ** 3  # eases to a stop

    # The band: the lower fifth of the frame above a margin, from the left.
    margin = h * 0.06
    band_h = h * 0.2
    band_y = h - margin - band_h
    band_w = (w - 2 * margin) * shown
    ctx.rectangle(margin, band_y, band_w, band_h)
    ctx.set_source_rgba(*x.colors[1].rgb, 0.85)
    ctx.fill()

    # Two columns inside the band, clipped to what has slid in.
    ctx.save()
    ctx.rectangle(margin, band_y, band_w, band_h)
    ctx.clip()
    pad = band_h * 0.12
    column_w = (w - 2 * margin) / 2 - 2 * pad
    left = margin + pad
    right = w - margin - pad - column_w
    big, small = band_h * 0.36, band_h * 0.22
    ctx.set_source_rgb(*x.colors[0].rgb)
    for column, name, role in ((left, NAME, ROLE), (right, NAME_AR, ROLE_AR)):
        # "natural" aligns the Latin column left and the Arabic one right.
        title = varnu_text.paragraph(ctx, name, box=(column, band_y + pad, column_w, big * 1.4),
                                     font="Sans Bold %g" % big)
        varnu_text.draw(ctx, title)
        below = title.extents[1] + title.extents[3]
        varnu_text.draw(ctx, varnu_text.paragraph(ctx, role, box=(column, below, column_w, small * 1.4),
                                                  font="Sans %g" % small))
    ctx.restore()
