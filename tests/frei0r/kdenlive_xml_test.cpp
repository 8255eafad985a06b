// The Kdenlive effect description against the module's parameter table:
// every parameter once, of a kind Kdenlive shows for it, with the module's
// default, and only in forms Kdenlive 22.12's own frei0r effects use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "frame_rate.h"
#include "param_table.h"

using namespace varnu::adapter;

namespace {

using Attributes = std::map<std::string, std::string>;

// The attributes of every <parameter> element (the file has no '>' or
// quote inside a value).
std::vector<Attributes> xml_parameters() {
    std::ifstream file(VARNU_FREI0R_KDENLIVE_XML);
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    std::vector<Attributes> found;
    for (size_t at = xml.find("<parameter "); at != std::string::npos; at = xml.find("<parameter ", at + 1)) {
        const size_t end = xml.find('>', at);
        Attributes attributes;
        for (size_t eq = xml.find("=\"", at); eq < end; eq = xml.find("=\"", eq + 2)) {
            size_t name_start = xml.rfind(' ', eq) + 1;
            size_t value_end = xml.find('"', eq + 2);
            attributes[xml.substr(name_start, eq - name_start)] = xml.substr(eq + 2, value_end - eq - 2);
            eq = value_end - 1;
        }
        found.push_back(attributes);
    }
    return found;
}

std::string kdenlive_color(const Rgb& c) {
    auto channel = [](float v) { return unsigned(std::lround(v * 255.0f)); };
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x%02x%02xff", channel(c.r), channel(c.g), channel(c.b));
    return text;
}

TEST(KdenliveXml, HoldsEveryParameterOfTheTableWithItsKindAndDefault) {
    std::vector<Attributes> parameters = xml_parameters();
    ASSERT_FALSE(parameters.empty()) << VARNU_FREI0R_KDENLIVE_XML;
    std::set<std::string> seen;
    for (Attributes& p : parameters) {
        const std::string& name = p["name"];
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "twice";
        std::optional<int> index = find_param(name);
        ASSERT_TRUE(index.has_value()) << "not a parameter of the module";
        const ParamRow& row = param_table()[size_t(*index)];
        // Kdenlive 22.12 ignores offset: a slider would show values it clamps.
        EXPECT_EQ(p.count("offset"), 0u);
        const std::string& type = p["type"];
        switch (row.slot) {
            case Slot::number: {
                ASSERT_TRUE(type == "animated" || type == "constant") << type;
                EXPECT_EQ(std::stod(p["default"]), row.default_number);
                double factor = std::stod(p["factor"]), shown = row.default_number * factor;
                EXPECT_GE(shown, std::stod(p["min"]));
                EXPECT_LE(shown, std::stod(p["max"]));
                break;
            }
            case Slot::boolean:
                EXPECT_EQ(type, "bool");
                EXPECT_EQ(std::stod(p["default"]), row.default_number);
                break;
            case Slot::color:
                EXPECT_EQ(type, "color");
                EXPECT_EQ(p["default"], kdenlive_color(row.default_color));
                break;
            case Slot::text: {
                ASSERT_TRUE(type == "list" || type == "keywords" || type == "fixed" || type == "url") << type;
                // The default and every choice are values the module takes.
                std::string choices = p["paramlist"].empty() ? p["default"] : p["default"] + ";" + p["paramlist"];
                std::stringstream list(choices);
                for (std::string choice; std::getline(list, choice, ';');)
                    EXPECT_EQ(ParamValues().set(*index, choice), "") << choice;
                break;
            }
        }
    }
    for (const ParamRow& row : param_table()) EXPECT_EQ(seen.count(row.name), 1u) << row.name << " is missing";
}

// The project's rate is one of the list, 23.976 among them, and a new effect
// starts at the module's own default.
TEST(KdenliveXml, FrameRatesIncludeFilmsNtscRateAndStartAtTheModulesDefault) {
    for (Attributes& p : xml_parameters()) {
        if (p["name"] != "frame rate") continue;
        EXPECT_EQ(p["default"], param_table()[size_t(*find_param("frame rate"))].default_text);
        EXPECT_NE(p["paramlist"].find("24000/1001"), std::string::npos) << p["paramlist"];
        EXPECT_EQ(varnu::render::parse_frame_rate("24000/1001"), varnu::render::parse_frame_rate("23.976"));
        return;
    }
    FAIL() << "no frame rate parameter";
}

}  // namespace
