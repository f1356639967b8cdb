/*
 * Checks how trace switches are read from configuration text. Each table row goes through Read,
 * which parses the text and configures a fresh TraceCtl from its "traces" section, and the four
 * resulting flags are compared with the row's expectation. Two separate tests cover the message
 * for an unusable value and the initial state of the global switches.
 */
#include "server/TraceCtl.h"

#include "core/IniFile.h"
#include "tests/support/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Rows fill this by position, so the order of the fields matters: {false, false, true, false}
// expects only events on.
struct Switches {
    bool hdlc, veskgw, events, internal;
};

struct TraceCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    char const* name;
    char const* config;
    Switches expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TraceCase; without it a failure would show the parameter as raw bytes.
void PrintTo(TraceCase const& c, std::ostream* out) {
    *out << c.name;
}

class TraceCtlTest : public testing::TestWithParam<TraceCase> {};

TraceCtl Read(std::string const& text) {
    IniFile::File file;
    std::istringstream(text) >> file;
    TraceCtl traceCtl;
    traceCtl.Configure(file["traces"]);
    return traceCtl;
}

TEST_P(TraceCtlTest, ReadsTheSwitches) {
    TraceCtl const traceCtl = Read(GetParam().config);
    Switches const& expected = GetParam().expected;
    EXPECT_EQ(expected.hdlc, traceCtl.signalling.hdlc);
    EXPECT_EQ(expected.veskgw, traceCtl.signalling.veskgw);
    EXPECT_EQ(expected.events, traceCtl.signalling.events);
    EXPECT_EQ(expected.internal, traceCtl.monitoring.internal);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, TraceCtlTest,
    testing::Values(
        TraceCase{"NoSection", "[other]\nsignalling.hdlc = true\n", {false, false, false, false}},
        TraceCase{"EventsOnly", "[traces]\nsignalling.events = yes\n", {false, false, true, false}},
        TraceCase{"AllWords",
                  "[traces]\nsignalling.hdlc = enabled\nsignalling.veskgw = 1\n"
                  "signalling.events = enable\nmonitoring.internal = true\n",
                  {true, true, true, true}},
        // A later occurrence starts the three others over; "signalling.events" carries on.
        TraceCase{"LaterSectionResets",
                  "[traces]\nsignalling.hdlc = true\nsignalling.events = true\n"
                  "monitoring.internal = true\n[traces]\n",
                  {false, false, true, false}},
        TraceCase{"LaterSectionOverrides",
                  "[traces]\nsignalling.events = true\n[traces]\nsignalling.events = no\n"
                  "signalling.hdlc = true\n",
                  {true, false, false, false}}),
    [](testing::TestParamInfo<TraceCase> const& info) { return info.param.name; });

TEST(TraceCtl, InvalidValueIsReportedAndIgnored) {
    // Must be in place before Read runs, since the complaint is written while the text is being
    // read.
    TestSupport::StreamCapture errors(std::cerr);
    TraceCtl const traceCtl = Read("[traces]\nsignalling.events = on\nsignalling.hdlc = true\n");
    EXPECT_FALSE(traceCtl.signalling.events);
    EXPECT_TRUE(traceCtl.signalling.hdlc);
    EXPECT_EQ("traces: optional key \"signalling.events\" has invalid value=\"on\", line 2. "
              "Key will be ignored.\n",
              errors.str());
}

// Read configures only its own local object, so the cases above leave this global untouched
// whatever the test order.
TEST(TraceCtl, GlobalSwitchesStartOff) {
    EXPECT_FALSE(traces.signalling.hdlc || traces.signalling.veskgw || traces.signalling.events ||
                 traces.monitoring.internal);
}

} // namespace
