# Text: twelve lines in the toy font, as a slate or burnt-in timecode does.
def vrpy_main(x):
    cr = x.layer_out_context
    cr.set_source_rgb(1.0, 1.0, 0.8)
    cr.set_font_size(x.height / 24.0)
    for line in range(12):
        cr.move_to(x.width / 20.0, (line + 1.5) * x.height / 14.0)
        cr.show_text("varnu python  line %02d  01:00:%02d:%02d  %s" % (line, line, line * 2, "ABCDEF" * 2))
