// Inputs the fuzzer found that made the project-file parser fail other than
// by refusing: each must now be refused with a RenderError that names the
// file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "failure.h"
#include "project.h"

namespace {

std::string regression(const std::string& name) {
    std::ifstream file(std::string(VARNU_RELIABILITY_REGRESSIONS) + "/project_file/" + name,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The parse throws RenderError naming the file; a project read without one
// fails the test.
void expectRefused(const std::string& name) {
    std::string text = regression(name);
    ASSERT_FALSE(text.empty()) << name;
    try {
        varnu::render::parse_project(text, "fuzz.json", "/base");
        ADD_FAILURE() << name << ": accepted";
    } catch (const varnu::render::RenderError& error) {
        EXPECT_EQ(error.kind(), varnu::render::Failure::project);
        EXPECT_NE(std::string(error.what()).find("fuzz.json"), std::string::npos) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << name << ": escaped as " << error.what();
    }
}

TEST(ProjectFileRegressions, NumberTooLargeForADoubleIsRefused) {
    expectRefused("number_overflow.json");
}

// A whole number beyond long's range: refused by its range, not converted.
TEST(ProjectFileRegressions, FloatBeyondLongIsRefused) {
    expectRefused("float_beyond_long.json");
}

}  // namespace
