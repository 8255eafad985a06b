# A long frame: a surface held in a cycle with a marker, then enough
# allocation that the collector's own runs move the cycle to the oldest
# generation while it is still alive; the cycle is garbage by the frame's end.
# floats[0]: 1 does it; 0 only keeps a large live heap from the first frame.
class Marker:
    def __del__(self):
        print("released long")


def vrpy_main(c):
    global heap
    try:
        heap
    except NameError:
        heap = [[n] for n in range(200000)]
    if int(c.floats[0]) != 1:
        return
    held = [Marker(), c.layer_out_surface]
    held.append(held)
    churn = [[n] for n in range(100000)]
    del held, churn
