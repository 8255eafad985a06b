# The prelude's objects.
def vrpy_main(c):
    p = vrpy_point(1, 2)
    results = [repr(p.xy)]
    for obj, name in ((p, "x"), (vrpy_color(1, 2, 3), "rgb"),
                      (vrpy_path((), 0), "is_closed"), (c.layers[0], "surface")):
        try:
            setattr(obj, name, 5)
            results.append("assigned")
        except AttributeError:
            results.append("read-only")
    o = vrpy_object()
    o.speed = 2
    results.append(str(o.speed))
    results.append(repr(vrpy_object._none))
    results.append("mark" if hasattr(c, "mark") else "fresh")
    c.mark = 1
    results.append(repr(vrpy_path_point(1, 2, 3, 4, 5, 6).y_out))
    print("|" + " ".join(results))
    _vrpy_clear_vrpy_main()
    try:
        vrpy_main(c)
    except NameError:
        print("cleared")
