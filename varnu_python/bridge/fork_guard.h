// A child forked from a sub-interpreter cannot run Python: it dies at once
// with a fatal error, and the frame that forked waits for it. Scripts get a
// clear RuntimeError instead from os.fork, os.forkpty (posix's too, and so
// pty.fork) and from starting a multiprocessing process by any method, whose
// spawned children would run the host program, not Python. subprocess,
// which starts another program at once, stays.
#ifndef VARNU_BRIDGE_FORK_GUARD_H
#define VARNU_BRIDGE_FORK_GUARD_H

// Per interpreter, before any script runs.
void installForkGuard(void);

#endif  // VARNU_BRIDGE_FORK_GUARD_H
