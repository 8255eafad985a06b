# Prints the context's values.
def vrpy_main(c):
    print("time %f frame %d size %f %f ds %f %f" % (
        c.time, c.frame, c.width, c.height, c.downsample_x, c.downsample_y))
    print("floats " + ",".join("%f" % f for f in c.floats))
    print("points " + ",".join("%f %f" % p.xy for p in c.points))
    print("colors " + ",".join("%f %f %f" % k.rgb for k in c.colors))
    for n, path in enumerate(c.paths):
        points = path.path_points
        line = "path%d %d %d" % (n, len(points), path.is_closed)
        for q in points[:1] + points[-1:]:
            line += " (%f %f %f %f %f %f)" % (q.x_in, q.y_in, q.x, q.y, q.x_out, q.y_out)
        print(line)
    print("script " + c.script_path)
    m = c.layer_out_context.get_matrix()
    print("matrix %f %f" % (m.xx, m.yy))
