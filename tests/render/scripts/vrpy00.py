# Draws nothing: the frame must come out as the input.
def vrpy_main(x):
    pass
