// The parameter table: what hosts are shown, and what each value becomes on
// the effect's side.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "frei0r_module.h"
#include "param_table.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

using namespace varnu::adapter;
using varnu::host::ParamRef;
using varnu::host::PointValue;

namespace {

TEST(ParamTable, NamesAreUniqueAndNumericDefaultsLieInsideZeroToOne) {
    std::set<std::string> names;
    for (const ParamRow& row : param_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // ffmpeg's filter syntax splits values on these.
        EXPECT_EQ(std::string(row.name).find_first_of(":,|"), std::string::npos) << row.name;
        if (row.slot == Slot::number || row.slot == Slot::boolean) {
            EXPECT_GE(row.default_number, 0.0) << row.name;
            EXPECT_LE(row.default_number, 1.0) << row.name;
        }
        // Hosts show it beside the value (GStreamer's property blurb).
        EXPECT_TRUE(row.explanation != nullptr && *row.explanation != '\0') << row.name;
        if (row.meaning == Meaning::point_x) {
            const ParamRow& y = (&row)[1];
            EXPECT_EQ(y.meaning, Meaning::point_y) << row.name;
        }
    }
}

// The table's defaults are what the plug-in itself registers, so that a host
// that never sets a value renders what the effect would.
TEST(ParamTable, DefaultsAreThePluginsOwn) {
    varnu::host::Host host(VARNU_FREI0R_TEST_PLUGIN);
    host.global_setup();
    host.params_setup();
    varnu::host::Instance& defaults = host.add_instance();
    varnu::host::Instance& ours = host.add_instance();
    const int32_t width = 1000, height = 500;
    defaults.set_input(varnu::host::World(width, height));
    ours.set_input(varnu::host::World(width, height));
    ParamValues().apply(ours, width, height);
    for (const varnu::host::RegisteredParam& p : host.params()) {
        if (p.type() == PF_Param_LAYER || p.type() == PF_Param_GROUP_START ||
            p.type() == PF_Param_GROUP_END)
            continue;
        auto ref = ParamRef::index(p.index);
        EXPECT_EQ(varnu::host::describe_value(ours.value_at(ref, 0)),
                  varnu::host::describe_value(defaults.value_at(ref, 0)))
            << p.name();
    }
}

TEST(ParamTable, EncodesEachKind) {
    EXPECT_EQ(encode_float(0.5), 0.0);
    EXPECT_EQ(encode_float(0.0), -100.0);
    EXPECT_EQ(encode_float(1.0), 100.0);
    EXPECT_EQ(encode_float(1.5), 200.0);  // hosts that pass any number reach beyond
    EXPECT_EQ(encode_float(-2.0), -500.0);
    EXPECT_FALSE(encode_bool(0.49));
    EXPECT_TRUE(encode_bool(0.5));

    struct ColorCase { Rgb in; PF_Pixel out; };
    for (const ColorCase& c : {ColorCase{{1, 0.5f, 0}, {255, 255, 128, 0}},
                               ColorCase{{2, -1, NAN}, {255, 255, 0, 0}},
                               ColorCase{{0.2f, 0.4f, 0.6f}, {255, 51, 102, 153}}}) {
        PF_Pixel p = encode_color(c.in);
        EXPECT_EQ(std::make_tuple(p.alpha, p.red, p.green, p.blue),
                  std::make_tuple(c.out.alpha, c.out.red, c.out.green, c.out.blue));
    }

    struct ScriptCase { const char* text; ScriptChoice choice; };
    for (const ScriptCase& c : {ScriptCase{"example1", {kFolderExamples, 1, ""}},
                                ScriptCase{"example07", {kFolderExamples, 7, ""}},
                                ScriptCase{"12", {kFolderArtist, 12, ""}},
                                ScriptCase{"", {kFolderArtist, 0, ""}},
                                // A file of any name: by a "/" or ".py".
                                ScriptCase{"/shots/intro/title card.py", {kFolderArtist, 0, "/shots/intro/title card.py"}},
                                ScriptCase{"fx/glow", {kFolderArtist, 0, "fx/glow"}},
                                ScriptCase{"glow.py", {kFolderArtist, 0, "glow.py"}}})
        EXPECT_EQ(parse_script(c.text), c.choice) << c.text;
    for (const char* bad : {"example", "100", "-1", "5x", "example 1", "sample1"})
        EXPECT_THROW(parse_script(bad), std::invalid_argument) << bad;

    varnu::host::Mask mask = parse_mask(" 0.1/0.2  0.9/0.2 0.5/1.25 ", 200, 100);
    ASSERT_EQ(mask.vertices.size(), 3u);
    EXPECT_TRUE(mask.closed);
    EXPECT_EQ(mask.vertices[0].x, 20.0);
    EXPECT_EQ(mask.vertices[0].y, 20.0);
    EXPECT_EQ(mask.vertices[2].y, 125.0);
    EXPECT_EQ(mask.vertices[2].tan_in_x, 100.0);  // straight sides: tangents on the vertex
    EXPECT_TRUE(parse_mask("", 10, 10).vertices.empty());
    EXPECT_TRUE(parse_mask(" \t\n", 10, 10).vertices.empty());
    EXPECT_EQ(parse_mask("0/0\t1/0\n1/1\r\n0/1", 10, 10).vertices.size(), 4u) << "any whitespace between vertices";
    for (const char* bad : {"0.1", "0.1/", "a/b", "0.1/0.2,0.3/0.4", "0.1/nan"})
        EXPECT_THROW(parse_mask(bad, 10, 10), std::invalid_argument) << bad;

    for (const char* limit : {"", "0", "2.5", ".5", "1000000"}) EXPECT_NO_THROW(check_time_limit(limit)) << limit;
    for (const char* bad : {"-1", "1e3", "ten", "1000001", "1.2.3", ".", " 2"})
        EXPECT_THROW(check_time_limit(bad), std::invalid_argument) << bad;

    EXPECT_EQ(parse_time_unit("ms"), TimeUnit::milliseconds);
    EXPECT_EQ(parse_time_unit("s"), TimeUnit::seconds);
    EXPECT_EQ(parse_time_unit("auto"), TimeUnit::automatic);
    EXPECT_THROW(parse_time_unit("minutes"), std::invalid_argument);
}

TEST(ParamTable, ApplySetsTheEffectsValuesInPixelsOfTheFrame) {
    varnu::host::Host host(VARNU_FREI0R_TEST_PLUGIN);
    host.global_setup();
    host.params_setup();
    varnu::host::Instance& instance = host.add_instance();
    ParamValues values;
    EXPECT_EQ(values.set(*find_param("script"), std::string("example3")), "");
    values.set(*find_param("float 2"), 0.75);
    values.set(*find_param("point 1 x"), 0.25);
    values.set(*find_param("point 1 y"), 0.5);
    values.set(*find_param("stderr"), 0.0);
    values.set(*find_param("stamp time"), 1.0);
    values.set(*find_param("path 1"), std::string("0/0 1/0 1/1"));
    values.apply(instance, 640, 480);
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::id(kIdFolder), 0)), kFolderExamples);
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::id(kIdFile), 0)), 3);
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::id(kIdFloat0 + 2), 0)), 50.0);
    EXPECT_EQ(std::get<PointValue>(instance.value_at(ParamRef::id(kIdPoint0 + 1), 0)),
              (PointValue{160, 240}));
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::id(kIdStderrShow), 0)), 0.0);
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::named("stamp time"), 0)), 1.0);
    int32_t path_id = int32_t(std::get<double>(instance.value_at(ParamRef::id(kIdPath1), 0)));
    ASSERT_NE(instance.mask(path_id), nullptr);
    EXPECT_EQ(instance.mask(path_id)->vertices.size(), 3u);
    EXPECT_EQ(instance.mask(path_id)->vertices[2].x, 640.0);

    // Emptied, the mask is gone.
    values.set(*find_param("path 1"), std::string(""));
    values.apply(instance, 640, 480);
    EXPECT_EQ(std::get<double>(instance.value_at(ParamRef::id(kIdPath1), 0)), 0.0);
}

TEST(ParamTable, AValueNotUnderstoodIsKeptAndNamedUntilMended) {
    ParamValues values;
    const int rate = *find_param("frame rate");
    uint64_t before = values.generation();
    values.set(rate, std::string("24"));  // what it holds: nothing changes
    EXPECT_EQ(values.generation(), before);
    std::string problem = values.set(rate, std::string("fast"));
    EXPECT_NE(problem.find("\"frame rate\""), std::string::npos) << problem;
    EXPECT_NE(problem.find("fast"), std::string::npos) << problem;
    EXPECT_EQ(values.first_problem(), problem);
    EXPECT_EQ(std::get<std::string>(values.at(rate)), "fast");
    // A rate out of range says the range.
    problem = values.set(rate, std::string("1000000"));
    EXPECT_NE(problem.find("from 1 to 10000"), std::string::npos) << problem;
    EXPECT_EQ(values.set(rate, std::string("30000/1001")), "");
    EXPECT_EQ(values.first_problem(), "");
}

// What a host sets it reads back, in every kind, through the module.
TEST(ParamTable, ModuleGivesBackWhatWasSet) {
    frei0r_test::Module module(VARNU_FREI0R_TEST_MODULE);
    f0r_instance_t instance = module.construct(64, 48);
    ASSERT_NE(instance, nullptr);
    for (size_t i = 0; i < param_table().size(); ++i) {
        const ParamRow& row = param_table()[i];
        int index = int(i);
        switch (row.slot) {
            case Slot::boolean:
            case Slot::number: {
                double value = 0.8125, back = -1;
                module.set_param_value(instance, &value, index);
                module.get_param_value(instance, &back, index);
                EXPECT_EQ(back, value) << row.name;
                break;
            }
            case Slot::color: {
                f0r_param_color_t value{0.25f, 0.5f, 0.75f}, back{};
                module.set_param_value(instance, &value, index);
                module.get_param_value(instance, &back, index);
                EXPECT_EQ(std::make_tuple(back.r, back.g, back.b), std::make_tuple(0.25f, 0.5f, 0.75f)) << row.name;
                break;
            }
            case Slot::text: {
                std::string text = "example4";
                f0r_param_string value = text.data(), back = nullptr;
                module.set_param_value(instance, &value, index);
                text = "changed";  // the module keeps its own copy
                module.get_param_value(instance, &back, index);
                ASSERT_NE(back, nullptr);
                EXPECT_STREQ(back, "example4") << row.name;
                break;
            }
        }
    }
    module.destruct(instance);
}

}  // namespace
