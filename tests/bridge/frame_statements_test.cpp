// The frame's statement block at the edge of its storage: however close to
// the limit the first mask's last vertex ends, the block that is left must
// compile, with both paths whole.
#include <Python.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/console.h"
#include "bridge/frame_statements.h"
#include "pf_suites.h"
#include "varnu_python_ids.h"

namespace {

// Masks by path id; every vertex lies at the origin, so all have one length.
int32_t g_vertices[3] = {0, 0, 0};

PF_Err checkoutPath(PF_ProgPtr, int32_t path_id, int32_t, int32_t, uint32_t,
                    PF_PathOutlinePtr* path) {
    *path = reinterpret_cast<PF_PathOutlinePtr>(&g_vertices[path_id]);
    return PF_Err_NONE;
}
PF_Err checkinPath(PF_ProgPtr, int32_t, uint8_t, PF_PathOutlinePtr) { return PF_Err_NONE; }
int32_t verticesOf(PF_PathOutlinePtr path) { return *reinterpret_cast<int32_t*>(path); }
PF_Err isOpen(PF_ProgPtr, PF_PathOutlinePtr, uint8_t* open) {
    *open = 1;
    return PF_Err_NONE;
}
PF_Err numSegments(PF_ProgPtr, PF_PathOutlinePtr path, int32_t* segments) {
    *segments = verticesOf(path) - 1;
    return PF_Err_NONE;
}
PF_Err vertexInfo(PF_ProgPtr, PF_PathOutlinePtr path, int32_t which, PF_PathVertex* vertex) {
    *vertex = PF_PathVertex{};
    return which < verticesOf(path) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

const PF_PathQuerySuite1 kQuerySuite = {checkoutPath, checkinPath};
const PF_PathDataSuite1 kDataSuite = {isOpen, numSegments, vertexInfo};

PF_Err acquireSuite(const char* name, int32_t, const void** suite) {
    if (std::string(name) == kPFPathQuerySuite) *suite = &kQuerySuite;
    if (std::string(name) == kPFPathDataSuite) *suite = &kDataSuite;
    return PF_Err_NONE;
}
PF_Err releaseSuite(const char*, int32_t) { return PF_Err_NONE; }

class FrameStatements : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }

    FrameStatements() : context_(std::make_unique<varnu_ae_filter_context>()) {
        for (int id = 0; id < NR_AE_PARAM_ID_COUNT; ++id) context_->params_by_id[id] = &defs_[id];
        defs_[kIdPath0].u.path_d.path_id = 1;
        defs_[kIdPath1].u.path_d.path_id = 2;
        in_data_.downsample_x = in_data_.downsample_y = in_data_.pixel_aspect_ratio = {1, 1};
        in_data_.pica_basicP = &basic_;
        values_.dsx = values_.dsy = 1.0;
        values_.width = values_.height = 10;
        values_.script_path = "/vrpy/vrpy01.py";
    }

    std::string build(size_t capacity) {
        std::vector<char> storage(capacity);
        StatementText statements = {storage.data(), 0, capacity};
        stderr_half_.assign(kTextBufferSize, '\0');
        writeFrameStatements(&statements, &values_, context_.get(), &in_data_, &out_data_,
                             stderr_half_.data());
        stderr_half_.resize(stderr_half_.find('\0'));
        return statements.text;
    }

    SPBasicSuite basic_ = {acquireSuite, releaseSuite};
    PF_ParamDef defs_[NR_AE_PARAM_ID_COUNT] = {};
    std::unique_ptr<varnu_ae_filter_context> context_;
    PF_InData in_data_ = {};
    PF_OutData out_data_ = {};
    FrameValues values_ = {};
    std::string stderr_half_;
};

bool compiles(const std::string& text) {
    PyObject* code = Py_CompileString(text.c_str(), "<frame>", Py_file_input);
    if (code == nullptr) PyErr_Print();
    Py_XDECREF(code);
    return code != nullptr;
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(FrameStatements, ACutNearTheLimitLeavesBothPathsWhole) {
    // Where the first path's vertices begin, and how long one vertex is.
    g_vertices[1] = 1;
    g_vertices[2] = 0;
    const std::string sample = build(kStatementCapacity);
    const std::string vertex = "vrpy_path_point(0.000000,0.000000,0.000000,0.000000,0.000000,0.000000),";
    const size_t first_vertex = sample.find(vertex);
    ASSERT_NE(first_vertex, std::string::npos) << sample;

    // n vertices fit and leave k bytes beyond the tail reserve: k from 1 (the
    // least) to one vertex's length (the most), and around 17, the first
    // path's closing "),0),\n" and the second's opening "vrpy_path((".
    const size_t n = 5;
    g_vertices[1] = 1000;
    g_vertices[2] = 3;
    for (size_t k : {size_t(1), size_t(2), size_t(16), size_t(17), size_t(18),
                     vertex.size() - 1, vertex.size()}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        std::string text = build(first_vertex + n * vertex.size() + kStatementTailReserve + k);
        EXPECT_TRUE(compiles(text)) << text.substr(text.find("_vrpy_context.paths"));
        EXPECT_EQ(occurrences(text, "vrpy_path_point("), int(n));
        EXPECT_EQ(occurrences(text, "vrpy_path(("), 2);
        EXPECT_NE(text.find("),0),\nvrpy_path(()"), std::string::npos);
        EXPECT_NE(text.find("_vrpy_context.script_path = \"/vrpy/vrpy01.py\"\n"), std::string::npos);
        EXPECT_EQ(stderr_half_,
                  "Error: path 0 has 1000 vertices; only the first 5 fit in the frame's statements\n"
                  "Error: path 1 has 3 vertices; only the first 0 fit in the frame's statements\n");
    }
}

}  // namespace
