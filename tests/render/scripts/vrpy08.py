# Paints each layer over the input at a quarter opacity, so that a frame
# shows which image of the input and of every layer it was given.
def vrpy_main(x):
    cr = x.layer_out_context
    for layer in x.layers:
        if layer.surface:
            cr.set_source_surface(layer.surface, 0, 0)
            cr.paint_with_alpha(0.25)
