# Replaces the streams; the next frame installs the writers again.
def vrpy_main(c):
    print("still captured")
    sys.stdout = None
    sys.stderr = None
