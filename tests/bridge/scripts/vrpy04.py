# A counter that only its own instance sees, growing by one per frame.
if "counter" not in globals():
    counter = 0
counter += 1

def vrpy_main(c):
    print("counter %d" % counter)
