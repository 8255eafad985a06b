# Reports whether the bytes behind each row of every surface are zero, then
# writes 0xAB there, for the next frame or instance to find if they leak.
def rows_padding(surface):
    used = 4 * surface.get_width()
    stride = surface.get_stride()
    return [(row * stride + used, (row + 1) * stride) for row in range(surface.get_height())]

def vrpy_main(c):
    surfaces = [c.layer_out_surface] + [layer.surface for layer in c.layers]
    states = []
    for s in surfaces:
        data = s.get_data()
        states.append("dirty" if any(any(data[a:b]) for a, b in rows_padding(s)) else "clean")
    for s in surfaces:
        data = s.get_data()
        for a, b in rows_padding(s):
            data[a:b] = b"\xab" * (b - a)
    print(" ".join(states))
