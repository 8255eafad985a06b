# Writes more than the plug-in's console keeps of a half.
def vrpy_main(x):
    for n in range(500):
        print("line %03d of a long report" % n)
