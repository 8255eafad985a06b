// The frame's statements run one by one, each compiled once while it reads
// as it did in the block before: the block must still behave as one text
// run whole, whatever changed between blocks and wherever one raises.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "bridge/console.h"
#include "bridge/python_runner.h"
#include "bridge/stream_writers.h"

namespace {

class StatementBlock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }

    StatementBlock() : console_(kConsoleSize, '\0') {
        opStatics = console_.data();  // the frame's console, as the frame sets it
        installStreamWriters(console_.data());
        beginConsoleCapture(PyThreadState_Get());
        EXPECT_EQ(runPythonString("x = None\nz = None\n"), 0);
    }
    ~StatementBlock() override {
        endConsoleCapture();
        opStatics = nullptr;
    }

    // What the block's statements left in x and z, as Python writes them.
    std::string state() {
        PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyObject* value = PyRun_String("repr((x, z))", Py_eval_input, main_dict, main_dict);
        std::string text = value != nullptr ? PyUnicode_AsUTF8(value) : "error";
        Py_XDECREF(value);
        return text;
    }

    // The errors reported since the last call.
    std::string errors() {
        std::string text = consoleStdErr(console_.data());
        writeToTextBuffer(consoleStdErr(console_.data()), nullptr);
        return text;
    }

    std::string console_;
};

// Changed, unchanged, moved and bracketed statements, in one interpreter
// in turn, each checked against what running its text whole leaves.
TEST_F(StatementBlock, EveryBlockLeavesWhatItsWholeTextWould) {
    struct Case {
        const char* text;
        const char* state;
        uint64_t compiled;  // statements compiled for it
    };
    const Case cases[] = {
        {"x = [1.5]\nx.append((2,\n  3))\nz = 'a(b\\n\"'\n", "([1.5, (2, 3)], 'a(b\\n\"')", 3},
        // Only the first statement changed: the others are run again as kept.
        {"x = [2.5]\nx.append((2,\n  3))\nz = 'a(b\\n\"'\n", "([2.5, (2, 3)], 'a(b\\n\"')", 1},
        // The same statements one line further down are compiled there.
        {"z = 0\nx = [2.5]\nx.append((2,\n  3))\nz = 'a(b\\n\"'\n", "([2.5, (2, 3)], 'a(b\\n\"')", 4},
        {"x = {'k': [1,\n 2]}\n\nz = x['k'][1]\n", "({'k': [1, 2]}, 2)", 3},
        {"x = {'k': [1,\n 2]}\n\nz = x['k'][1]\n", "({'k': [1, 2]}, 2)", 0},
        {"", "({'k': [1, 2]}, 2)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t compiled_before = statementsCompiled();
        EXPECT_EQ(runStatementBlock(c.text), 0);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(errors(), "");
        EXPECT_EQ(statementsCompiled() - compiled_before, c.compiled);
    }
}

// The first statement that raises ends the block, and its traceback names
// its line of the block, whether its code was compiled now or kept.
TEST_F(StatementBlock, TheStatementThatRaisesEndsTheBlockAtItsLine) {
    const char* block = "x = [1]\nz = (1,\n 2)\nundefined_name\nx.append(2)\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "compiled" : "kept");
        uint64_t compiled_before = statementsCompiled();
        EXPECT_EQ(runStatementBlock(block), -1);
        EXPECT_EQ(statementsCompiled() - compiled_before, run == 0 ? 4u : 0u);
        EXPECT_EQ(state(), "([1], (1, 2))");
        std::string reported = errors();
        EXPECT_NE(reported.find("File \"<string>\", line 4, in <module>"), std::string::npos)
            << reported;
        EXPECT_NE(reported.find("NameError: name 'undefined_name' is not defined"),
                  std::string::npos)
            << reported;
    }
    EXPECT_EQ(runStatementBlock("undefined_name\nx = [3]\n"), -1);
    EXPECT_NE(errors().find("line 1, in <module>"), std::string::npos);
    EXPECT_EQ(state(), "([1], (1, 2))");
}

// A block that does not compile runs none of its statements and is
// reported as the whole text is.
TEST_F(StatementBlock, ABlockThatDoesNotCompileRunsNothing) {
    const char* block = "x = 5\nz = (\n";
    EXPECT_EQ(runStatementBlock(block), -1);
    std::string reported = errors();
    EXPECT_EQ(state(), "(None, None)");
    EXPECT_EQ(runPythonString(block), -1);
    EXPECT_EQ(reported, errors());
    EXPECT_NE(reported.find("SyntaxError"), std::string::npos) << reported;
    // The next block compiles and runs as ever.
    EXPECT_EQ(runStatementBlock("x = 5\nz = (\n 6)\n"), 0);
    EXPECT_EQ(state(), "(5, 6)");
}

}  // namespace
