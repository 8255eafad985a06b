# The built-in examples folder.
def vrpy_main(c):
    print("examples folder")
