# Catches the text of the frame's statement block as Python compiles it, and
# prints the one of the previous frame.
def _catch_statements(event, args):
    global caught
    if event == "compile" and isinstance(args[0], bytes) \
            and args[0].startswith(b"_vrpy_context = vrpy_object()"):
        caught = args[0].decode()

if "caught" not in globals():
    caught = None
    sys.addaudithook(_catch_statements)

def vrpy_main(c):
    print("<<%s>>" % caught)
