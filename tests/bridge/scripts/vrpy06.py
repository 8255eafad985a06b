# One print of 20000 characters.
def vrpy_main(c):
    print("x" * 20000)
