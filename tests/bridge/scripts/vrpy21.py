# Keeps the output's context and layer 1 past the frame.
def vrpy_main(c):
    global kept
    kept = (c.layer_out_context, c.layers[1])
