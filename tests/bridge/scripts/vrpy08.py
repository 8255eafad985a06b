# SystemExit raised from the exception hook itself, and a bare raise of it.
def hook(kind, value, traceback):
    raise SystemExit("from the hook")

sys.excepthook = hook

def vrpy_main(c):
    raise SystemExit
