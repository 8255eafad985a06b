#include "bridge/frame_collection.h"

#include <Python.h>
#include <stdio.h>

#include "bridge/pixel_buffers.h"
#include "bridge/python_runner.h"

// The watch notes a collection of generation 1 or 2 during the frame. The
// end-of-frame function keeps its state in its defaults, out of the
// script's way: frames since the last full collection, and the pixel bytes
// that surfaces held after it (or at the last frame's end, when less).
static const char kFrameCollection[] =
    "def _vrpy_collection_watch(phase, info, _older=[False]):\n"
    "    if phase == 'start' and info['generation'] >= 1:\n"
    "        _older[0] = True\n"
    "gc.callbacks.append(_vrpy_collection_watch)\n"
    "def _vrpy_end_frame(gc=gc, watch=_vrpy_collection_watch,\n"
    "                    older=_vrpy_collection_watch.__defaults__[0],\n"
    "                    pixel_bytes=_vrpy_pixel_bytes, every=%d, kept=[0, 0]):\n"
    "    kept[0] += 1\n"
    "    held = pixel_bytes()\n"
    "    if older[0] or watch not in gc.callbacks or kept[0] >= every or held > kept[1]:\n"
    "        gc.collect()\n"
    "        if watch not in gc.callbacks:\n"
    "            gc.callbacks.append(watch)\n"
    "        kept[0] = 0\n"
    "        kept[1] = pixel_bytes()\n"
    "    else:\n"
    "        gc.collect(1)\n"
    "        kept[1] = held\n"
    "    older[0] = False\n"
    "del _vrpy_pixel_bytes\n";

// A script that took the end-of-frame function away still gets the full
// collection every frame once had.
static const char kEndOfFrameCollection[] =
    "try:\n"
    "    _vrpy_end_frame()\n"
    "except NameError:\n"
    "    import gc as _vrpy_gc\n"
    "    _vrpy_gc.collect()\n"
    "    del _vrpy_gc\n";

static PyObject* livePixelBytes(PyObject*, PyObject*) {
    return PyLong_FromSize_t(pixelBufferBytes().held);
}

static PyMethodDef kPixelBytesDef = {"_vrpy_pixel_bytes", livePixelBytes, METH_NOARGS, nullptr};

void installFrameCollection(void) {
    PyObject* main_module = PyImport_AddModule("__main__");  // borrowed
    PyObject* function = PyCFunction_New(&kPixelBytesDef, nullptr);
    if (main_module == nullptr || function == nullptr ||
        PyObject_SetAttrString(main_module, "_vrpy_pixel_bytes", function) < 0) {
        Py_XDECREF(function);
        reportPythonError();
        return;
    }
    Py_DECREF(function);
    char text[sizeof(kFrameCollection) + 16];
    snprintf(text, sizeof(text), kFrameCollection, (int)kFullCollectionFrames);
    runPythonString(text);
}

void collectFrameGarbage(void) { runFixedPythonString(kEndOfFrameCollection); }
