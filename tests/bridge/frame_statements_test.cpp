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

// The whole block for known values, character for character: every number
// as "%f" (rounded, points divided by the downsample), colours from 0 to 1.
TEST_F(FrameStatements, TheBlockForKnownValues) {
    g_vertices[1] = 1;
    g_vertices[2] = 0;
    const double floats[8] = {0.5, -2.25, 0.0000004, 100, 0, -1000000000, 3.1415926, 7};
    for (int i = 0; i < 8; ++i) defs_[kIdFloat0 + i].u.fs_d.value = floats[i];
    defs_[kIdPoint0].u.td = {};
    defs_[kIdPoint0].u.td.x_value = 10 << 16;
    defs_[kIdPoint0].u.td.y_value = -(5 << 16) / 2;
    defs_[kIdColor0].u.cd.value = PF_Pixel{255, 255, 128, 0};
    defs_[kIdColor0 + 1].u.cd.value = PF_Pixel{0, 1, 2, 3};
    values_.dsx = 2.0;
    values_.seconds = 0.1001;
    values_.frame = 3;
    values_.width = 64;
    values_.height = 48;
    EXPECT_EQ(build(kStatementCapacity),
              "_vrpy_context = vrpy_object()\n"
              "_vrpy_context.floats = (0.500000,-2.250000,0.000000,100.000000,0.000000,"
              "-1000000000.000000,3.141593,7.000000)\n"
              "_vrpy_context.points = (vrpy_point(5.000000,-2.500000),vrpy_point(0.000000,0.000000),"
              "vrpy_point(0.000000,0.000000),vrpy_point(0.000000,0.000000))\n"
              "_vrpy_context.colors = (vrpy_color(1.000000,0.501961,0.000000),"
              "vrpy_color(0.003922,0.007843,0.011765),vrpy_color(0.000000,0.000000,0.000000),"
              "vrpy_color(0.000000,0.000000,0.000000))\n"
              "_vrpy_context.paths = (vrpy_path((vrpy_path_point(0.000000,0.000000,0.000000,"
              "0.000000,0.000000,0.000000),),0),\n"
              "vrpy_path((),0),\n"
              ")\n"
              "_vrpy_context.layers = (vrpy_layer(_vrpy_surface0),vrpy_layer(_vrpy_surface1),"
              "vrpy_layer(_vrpy_surface2),vrpy_layer(_vrpy_surface3),)\n"
              "del _vrpy_surface0\n"
              "del _vrpy_surface1\n"
              "del _vrpy_surface2\n"
              "del _vrpy_surface3\n"
              "_vrpy_context.time = 0.100100\n"
              "_vrpy_context.frame = 3\n"
              "_vrpy_context.width = 32.000000\n"
              "_vrpy_context.height = 48.000000\n"
              "_vrpy_context.downsample_x = 2.000000\n"
              "_vrpy_context.downsample_y = 1.000000\n"
              "_vrpy_context.layer_out_surface = _vrpy_layer_out_surface\n"
              "del _vrpy_layer_out_surface\n"
              "_vrpy_context.layer_out_context = cairo.Context(_vrpy_context.layer_out_surface)\n"
              "_vrpy_context.layer_out_context.scale(2.000000,1.000000)\n");
    EXPECT_EQ(stderr_half_, "");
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
        EXPECT_NE(text.find("_vrpy_context.layer_out_context.scale(1.000000,1.000000)\n"),
                  std::string::npos);
        EXPECT_EQ(stderr_half_,
                  "Error: path 0 has 1000 vertices; only the first 5 fit in the frame's statements\n"
                  "Error: path 1 has 3 vertices; only the first 0 fit in the frame's statements\n");
    }
}

}  // namespace
