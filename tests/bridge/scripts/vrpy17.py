# Not UTF-8: ÿþ

def vrpy_main(c):
    print("ran")
