#include "bridge/fork_guard.h"

#include "bridge/python_runner.h"

// multiprocessing.process is guarded as it is first imported, by a finder
// at the head of sys.meta_path that hands the import on and then replaces
// BaseProcess.start.
static const char kForkGuard[] =
    "def _vrpy_guard_fork():\n"
    "    import os, posix, sys\n"
    "    def refuse(what):\n"
    "        def refused(*args, **kwargs):\n"
    "            raise RuntimeError('varnu python: ' + what + \" cannot be used in a script's \"\n"
    "                               'interpreter: a child process made from it cannot run '\n"
    "                               'Python; start a program with subprocess instead')\n"
    "        return refused\n"
    "    for name in ('fork', 'forkpty'):\n"
    "        for module in (os, posix):\n"
    "            if hasattr(module, name):\n"
    "                setattr(module, name, refuse('os.' + name + '()'))\n"
    "    class _vrpy_multiprocessing_guard:\n"
    "        @staticmethod\n"
    "        def find_spec(name, path=None, target=None):\n"
    "            if name != 'multiprocessing.process':\n"
    "                return None\n"
    "            import importlib.machinery\n"
    "            found = importlib.machinery.PathFinder.find_spec(name, path)\n"
    "            if found is None or found.loader is None:\n"
    "                return found\n"
    "            load = found.loader.exec_module\n"
    "            def exec_module(module):\n"
    "                load(module)\n"
    "                module.BaseProcess.start = refuse('multiprocessing (starting a process)')\n"
    "            found.loader.exec_module = exec_module\n"
    "            return found\n"
    "    sys.meta_path.insert(0, _vrpy_multiprocessing_guard)\n"
    "_vrpy_guard_fork()\n"
    "del _vrpy_guard_fork\n";

void installForkGuard(void) { runPythonString(kForkGuard); }
