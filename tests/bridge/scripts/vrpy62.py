# Changes what a script shares with its host's process: the working
# directory, the file mode mask and descriptors 0 to 2 (1 closed, then taken
# by a file of the script's own).
import os


def vrpy_main(x):
    os.chdir("/")
    os.umask(0o777)
    os.close(2)
    os.close(1)
    taken = os.open(os.devnull, os.O_WRONLY)
    os.close(0)
    print("cwd", os.getcwd(), "took", taken)
