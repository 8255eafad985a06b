# An error message that the console cannot take as it is, and lines for the
# process's own streams, which stay in their buffers unless flushed.
def vrpy_main(c):
    sys.__stdout__.write("to the terminal\n")
    sys.__stderr__.write("to the terminal's stderr, without a line end")
    raise ValueError("nul\0here, surrogate \udcff here")
