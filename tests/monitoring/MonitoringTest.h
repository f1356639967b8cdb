// What the monitoring tests share: a fresh simulated board and control server (from the board
// services' tests), a monitoring service of the test's own, and readers of its status files.
#pragma once

#include "board/simulated/Hal.h"
#include "board/simulated/ProcText.h"
#include "monitoring/MonitoringCtl.h"
#include "tests/hardware/HardwareTest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

class MonitoringTest : public HardwareTest {
protected:
    // Tests that share one process start from an empty directory.
    MonitoringTest() { std::system("rm -rf /var/monitoring/*"); }

    void TearDown() override {
        HardwareTest::TearDown();
        monitoring.reset();
    }

    MonitoringCtl& Make() {
        monitoring = std::make_unique<Fresh<MonitoringCtl>>();
        return *monitoring;
    }
    board::sim::Hal& hal() { return simulator.device<board::sim::Hal>(); }
    board::sim::ProcText& proc(char const* path) {
        return dynamic_cast<board::sim::ProcText&>(*simulator.find(path));
    }

    // The content of a file under "/var/monitoring/", or "missing".
    static std::string File(std::string const& name) {
        std::ifstream in(MonitoringDataHolder::monDir + name, std::ios::binary);
        if (!in)
            return "missing";
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static bool Exists(std::string const& name) {
        struct stat st;
        return lstat((MonitoringDataHolder::monDir + name).c_str(), &st) == 0;
    }
    static void Write(std::string const& path, std::string const& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Hands the display alternative to the service as a controller command would.
    void Display(LGCP::DisplayParams const& params) {
        LGCP::Command command;
        command.select_display(params);
        EXPECT_TRUE(monitoring->OnCommand(command));
    }

    std::unique_ptr<Fresh<MonitoringCtl>> monitoring;
};
