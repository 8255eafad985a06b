# A thread that writes after the frame is over, and one that writes while it runs.
import threading
import time

def late():
    time.sleep(0.2)
    for i in range(100):
        print("late line")

def vrpy_main(c):
    t = threading.Thread(target=lambda: print("from a thread"))
    t.start()
    t.join()
    threading.Thread(target=late, daemon=True).start()
    print("main done")
