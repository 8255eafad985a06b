"""Runs Debian's mypy over scripts with the typed stub of the script's world.

    check_stub.py clean CACHE SCRIPT...
        every script type-checks clean under --strict (the stub beside them);
    check_stub.py flagged CACHE SCRIPT --stub-folder FOLDER
        the stub found through MYPYPATH, as an artist's own folder finds it,
        exactly the lines marked "# flagged: TEXT" are reported, each with a
        message containing TEXT.
"""
import os
import re
import subprocess
import sys


def run_mypy(cache, scripts, strict, stub_folder=None):
    env = dict(os.environ)
    env.pop("MYPYPATH", None)
    if stub_folder:
        env["MYPYPATH"] = stub_folder
    command = [sys.executable, "-m", "mypy", "--python-version", "3.11", "--cache-dir", cache,
               "--no-error-summary", "--show-error-codes"]
    if strict:
        command.append("--strict")
    done = subprocess.run(command + scripts, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def clean(cache, scripts):
    status, output = run_mypy(cache, scripts, strict=True)
    if status != 0 or output.strip():
        sys.exit("the examples do not type-check clean with the stub:\n" + output)


def flagged(cache, script, stub_folder):
    marks = {}
    with open(script, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            found = re.search(r"# flagged: (.+)$", line)
            if found:
                marks[number] = found.group(1).strip()
    if not marks:
        sys.exit(script + " marks no line as flagged")
    status, output = run_mypy(cache, [script], strict=False, stub_folder=stub_folder)
    reported = {}
    for line in output.splitlines():
        found = re.match(r".*?:(\d+): error: (.*)$", line)
        if found:
            reported.setdefault(int(found.group(1)), []).append(found.group(2))
    faults = []
    for number, text in sorted(marks.items()):
        messages = reported.get(number, [])
        if not any(text in m for m in messages):
            faults.append("line %d: expected an error with %r, got %r" % (number, text, messages))
    for number in sorted(set(reported) - set(marks)):
        faults.append("line %d: unexpected %r" % (number, reported[number]))
    if status == 0:
        faults.append("mypy exited 0")
    if faults:
        sys.exit("\n".join(faults) + "\nmypy said:\n" + output)


def main(argv):
    mode, cache = argv[1], argv[2]
    if mode == "clean":
        clean(cache, argv[3:])
    elif mode == "flagged":
        flagged(cache, argv[3], argv[argv.index("--stub-folder") + 1])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
