// A host with the probe plug-in loaded, set up and given one instance; the
// probe's reports arrive through the console suite.
#ifndef TESTS_HOST_PROBE_FIXTURE_H
#define TESTS_HOST_PROBE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "varnu_host/host.h"

namespace probe {
// Parameter ids the probe registers.
enum Id { kFloat = 1, kMode = 2, kFixed = 3, kAngle = 4, kColor = 5, kPopup = 7, kPath = 31,
          kLayer = 41, kSwitch = 82, kPoint = 83 };
enum Mode { kReportInData = 0, kReportParams = 1, kLayerOver = 2, kFills = 3, kSample = 4,
            kPaths = 5, kCompTime = 6, kHandles = 7, kBadArguments = 8, kLeak = 9, kConsole = 10,
            kStaleRead = 11, kCheckoutAtTimes = 12 };
}  // namespace probe

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.offer_console_suite([this](const std::string& out, const std::string&) { report += out; });
        ASSERT_EQ(host.global_setup().err, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().err, PF_Err_NONE);
        ASSERT_EQ(host.sequence_setup(inst).err, PF_Err_NONE);
    }

    // Renders in the given probe mode and returns the probe's report.
    std::string run(int mode, varnu::host::RenderSettings settings = {}) {
        inst.set(varnu::host::ParamRef::id(probe::kMode), double(mode));
        report.clear();
        last = host.render(inst, settings);
        EXPECT_EQ(last.command.err, PF_Err_NONE);
        return report;
    }

    varnu::host::Host host{PROBE_PLUGIN_PATH};
    varnu::host::Instance& inst = host.add_instance();
    varnu::host::RenderResult last;
    std::string report;
};

#endif
