# Keeps the first frame's output and layer 1 surfaces for good; every later
# frame paints on them and checks that what it painted the frame before is
# still there.
def vrpy_main(c):
    global kept
    if "kept" not in globals():
        kept = [c.layer_out_surface, c.layers[1].surface, 0]
        return
    output, layer, count = kept
    for surface in (output, layer):
        data = surface.get_data()
        if count > 0 and (data[0] != count % 256 or data[len(data) - 1] != count % 256):
            print("kept surface changed", count)
    count += 1
    for surface in (output, layer):
        surface.flush()
        data = surface.get_data()
        data[0] = data[len(data) - 1] = count % 256
        surface.mark_dirty()
    kept[2] = count
