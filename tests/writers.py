# Threads that write a tree in a loop while the calling thread changes it,
# for the tests of trees shared between threads in both modules.
import threading


def while_writing(write, change, threads=3):
    """Calls change() in this thread while `threads` threads call write()
    over and over; returns how many times they called it meanwhile."""
    stop = []
    written = []

    def loop():
        while not stop:
            write()
            written.append(1)

    writers = [threading.Thread(target=loop) for _ in range(threads)]
    for t in writers:
        t.start()
    try:
        change()
    finally:
        stop.append(True)
        for t in writers:
            t.join()
    return len(written)
