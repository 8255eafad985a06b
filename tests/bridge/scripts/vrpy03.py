# Catches the frame's statements as Python compiles them, each with its line
# of the block, and prints them with what the context holds.
def _catch_statements(event, args):
    if event == "compile" and isinstance(args[0], bytes) and args[1] == "<string>":
        text = args[0].lstrip(b"\n")
        compiled.append("%d:%s" % (len(args[0]) - len(text) + 1, text.decode()))

if "compiled" not in globals():
    compiled = []
    sys.addaudithook(_catch_statements)

def vrpy_main(c):
    print("<<%s>>" % "".join(compiled))
    print(repr(c.floats))
    print(repr([p.xy for p in c.points]), repr([k.rgb for k in c.colors]))
    print(repr([(p.path_points, p.is_closed) for p in c.paths]),
          repr([type(l.surface).__name__ for l in c.layers]))
    print(repr((c.time, c.frame, c.width, c.height, c.downsample_x, c.downsample_y)))
    print(repr(c.layer_out_context.get_matrix()), type(c.layer_out_surface).__name__,
          c.script_path)
    del compiled[:]
