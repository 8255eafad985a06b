# Four layers, each painted over the output at a quarter opacity.
def vrpy_main(x):
    cr = x.layer_out_context
    for layer in x.layers:
        cr.set_source_surface(layer.surface, 0, 0)
        cr.paint_with_alpha(0.25)
