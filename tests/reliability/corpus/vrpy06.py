# Is not UTF-8: a Latin-1 byte in a string literal on line 2.
name = "café"

def vrpy_main(ctx):
    print(name)
