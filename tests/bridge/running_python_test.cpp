// A host that runs Python itself before it loads the plug-in (a media
// application written in Python, a host with its own embedded Python): the
// plug-in uses that runtime as it is, and the host's own Python code keeps
// working between frames, whether the rendering thread holds the
// interpreter lock, has set it aside, or has no thread state at all.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace {

using namespace varnu::host;

enum class Caller { holds_the_lock, set_the_lock_aside, other_thread };

// The host's own Python: a global it counts with, evaluated in its __main__.
long hostEval(const char* expression) {
    PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* value = PyRun_String(expression, Py_eval_input, main_dict, main_dict);
    if (value == nullptr) {
        PyErr_Print();
        return -1;
    }
    long result = PyLong_AsLong(value);
    Py_DECREF(value);
    return result;
}

class RunningPython : public ::testing::TestWithParam<Caller> {};

TEST_P(RunningPython, IsUsedAsItIsAndTheHostsCodeKeepsWorking) {
    Py_InitializeEx(0);
    ASSERT_EQ(PyRun_SimpleString("import sys\nhost_frames = 0\nhost_flags = sys.flags\n"), 0);
    PyThreadState* host_state = PyThreadState_Get();

    std::string out, err;
    Host host(VARNU_BRIDGE_TEST_PLUGIN);
    host.offer_console_suite([&](const std::string& o, const std::string& e) {
        out = o;
        err = e;
    });
    host.global_setup();
    host.params_setup();
    Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    instance.set(ParamRef::id(kIdFile), 4.0);  // a counter of the instance's own frames

    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        switch (GetParam()) {
            case Caller::holds_the_lock:
                host.render(instance);
                break;
            case Caller::set_the_lock_aside: {
                PyThreadState* saved = PyEval_SaveThread();
                host.render(instance);
                PyEval_RestoreThread(saved);
                break;
            }
            case Caller::other_thread: {
                PyThreadState* saved = PyEval_SaveThread();
                std::thread renderer([&] { host.render(instance); });
                renderer.join();
                PyEval_RestoreThread(saved);
                break;
            }
        }
        EXPECT_NE(out.find("executing: "), std::string::npos) << out << err;
        EXPECT_NE(out.find("counter " + std::to_string(frame) + "\n"), std::string::npos)
            << out << err;
        EXPECT_EQ(err, "");
        // The host's thread state is current again, its globals and its
        // configuration as they were.
        EXPECT_EQ(PyThreadState_Get(), host_state);
        ASSERT_EQ(PyRun_SimpleString("host_frames += 1\n"), 0);
        EXPECT_EQ(hostEval("host_frames"), frame);
        EXPECT_EQ(hostEval("int(sys.flags == host_flags)"), 1);
        EXPECT_EQ(hostEval("int('counter' in globals())"), 0);
    }
    host.sequence_setdown(instance);
}

INSTANTIATE_TEST_SUITE_P(Callers, RunningPython,
                         ::testing::Values(Caller::holds_the_lock, Caller::set_the_lock_aside,
                                           Caller::other_thread),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Caller::holds_the_lock: return std::string("HoldsTheLock");
                                 case Caller::set_the_lock_aside: return std::string("SetTheLockAside");
                                 default: return std::string("OtherThread");
                             }
                         });

}  // namespace
