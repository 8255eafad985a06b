# Defines vrpy_main with no argument, so the call with the context raises TypeError.
def vrpy_main():
    print("called without the context")
