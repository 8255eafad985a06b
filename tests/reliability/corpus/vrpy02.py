# Raises SystemExit at the top level of the file, before vrpy_main is defined.
raise SystemExit("leaving from the top level")

def vrpy_main(ctx):
    print("never defined")
