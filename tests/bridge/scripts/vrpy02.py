# Draws nothing.
def vrpy_main(c):
    pass
