import cairo


# Paints each layer over the input at a quarter opacity, so that a frame
# shows which image of the input and of every layer it was given; then
# paints over each layer's own surface, which must not reach that layer's
# image in a later frame.
def vrpy_main(x):
    cr = x.layer_out_context
    for layer in x.layers:
        if layer.surface:
            cr.set_source_surface(layer.surface, 0, 0)
            cr.paint_with_alpha(0.25)
    for layer in x.layers:
        if layer.surface:
            scribble = cairo.Context(layer.surface)
            scribble.set_source_rgb(1, 0, 1)
            scribble.paint()
