# Does not compile: a syntax error on line 3.
def vrpy_main(ctx):
    print("unterminated"
