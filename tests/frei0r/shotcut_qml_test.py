"""Shotcut's files for the filter: both parse (Qt's qmllint), meta.qml names
the module's MLT service, and every parameter ui.qml names is one the
module has.

    python3 shotcut_qml_test.py QMLLINT MODULE QML_FOLDER
"""
import ctypes
import os
import re
import subprocess
import sys

qmllint, module_path, folder = sys.argv[1:4]
files = [os.path.join(folder, name) for name in ("meta.qml", "ui.qml")]
if not os.access(qmllint, os.X_OK):
    sys.exit("no %s: install qtdeclarative5-dev-tools (scripts/setup)" % qmllint)
lint = subprocess.run([qmllint, *files], capture_output=True, text=True)
if lint.returncode != 0:
    sys.exit("qmllint: " + (lint.stdout + lint.stderr).strip())

meta = open(files[0]).read()
if 'mlt_service: "frei0r.varnupy"' not in meta or 'qml: "ui.qml"' not in meta:
    sys.exit("meta.qml does not name frei0r.varnupy and ui.qml")


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


module = ctypes.CDLL(module_path)
plugin = PluginInfo()
module.f0r_get_plugin_info(ctypes.byref(plugin))
names = set()
for index in range(plugin.num_params):
    info = ParamInfo()
    module.f0r_get_param_info(ctypes.byref(info), index)
    names.add(info.name.decode())

ui = open(files[1]).read()
# Literal names, and the names the panel's helpers build.
used = set(re.findall(r"filter\.(?:set|get|getDouble)\('([^']+)'", ui))
used |= {"float %d" % n for n in range(8)} | {"color %d" % n for n in range(4)}
used |= {"point %d %s" % (n, axis) for n in range(4) for axis in "xy"}
unknown = sorted(used - names - {"threads"})  # MLT's own
if unknown:
    sys.exit("ui.qml names parameters the module lacks: %s" % unknown)
for helper, form in (("floatName", "'float ' + n"), ("colorName", "'color ' + n"),
                     ("pointName", "'point ' + Math.floor(n / 2) + (n % 2 ? ' y' : ' x')")):
    if "function %s(n) { return %s; }" % (helper, form) not in ui:
        sys.exit("ui.qml's %s no longer builds the names checked here" % helper)
print("ok", flush=True)
