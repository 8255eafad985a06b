# Holds the output surface in a reference cycle with a marker that says when
# the cycle is collected. floats[0]: 1 keeps the cycle past the frame, 2
# drops the kept one, 3 makes a cycle that is garbage by the end of the frame.
class Marker:
    def __init__(self, name):
        self.name = name

    def __del__(self):
        print("released", self.name)


def cycle(name, surface):
    held = [Marker(name), surface]
    held.append(held)
    return held


def vrpy_main(c):
    global kept
    how = int(c.floats[0])
    if how == 1:
        kept = cycle("kept", c.layer_out_surface)
    elif how == 2:
        del kept
    elif how == 3:
        cycle("garbage", c.layer_out_surface)
