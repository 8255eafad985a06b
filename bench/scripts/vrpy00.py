# Does nothing: what a frame costs before the artist draws anything.
def vrpy_main(x):
    pass
