# Shared by the benchmark scripts that mark their own landmarks: finds the
# frame probe that the benchmark loaded in place of the effect and returns
# its mark function, or a function that does nothing outside the probe.
import ctypes

SCRIPT_TOP, MAIN_START, MAIN_END = 9, 10, 11


def find_mark():
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if path.endswith("/varnu_frame_probe.so"):
                return ctypes.CDLL(path).varnu_probe_mark
    return lambda event: None
