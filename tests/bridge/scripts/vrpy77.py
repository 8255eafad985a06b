# How many interpreters the process holds: the main one and one per instance
# whose interpreter has not been ended.
import _xxsubinterpreters

def vrpy_main(c):
    print("interpreters %d" % len(_xxsubinterpreters.list_all()))
