# The stream writers' argument rules.
def attempt(text):
    try:
        return repr(sys.stdout.write(text))
    except Exception as e:
        return type(e).__name__

def vrpy_main(c):
    results = [attempt(42), attempt("a\0b"), attempt(b"bytes"), attempt("abc")]
    print("|" + " ".join(results))
    print("flushed", sys.stdout.flush(), sys.stderr.flush(), flush=True)
    sys.stderr.write("to stderr\n")
