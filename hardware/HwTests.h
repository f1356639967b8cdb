// The controller's test of the shared TDM bus: a seeded pseudo-random pattern written to a
// range of timeslots of one bus and read back, or the outputs switched off.
#pragma once

#include "server/CtrlSrv.h"

#include <iosfwd>

class HwMux;

class HwTests : public CtrlSrv::Service {
public:
    static HwTests& instance();

    void OnConnect() override {}
    void OnDisconnect() override {}
    bool OnCommand(LGCP::Command const& command) override;

    void OnTestBpc(LGCP::BpcTestParams const& params);
    void TestRead();
    void TestWrite();
    void TestDisconnect();
    void PutHeader(std::ostream& os) const;

protected:
    // Tests hand in a cross-connect of their own.
    explicit HwTests(HwMux& mux);

private:
    struct Texts {
        char const* failed;
        char const* expected;
        char const* read;
    };
    // Compares the range with the pattern that follows the seed and answers the command.
    void Verify(Texts const& texts);

    HwMux& mux;
    int bus = 0;
    unsigned int first = 0;
    unsigned int end = 0;
    int seed = 0;
};
