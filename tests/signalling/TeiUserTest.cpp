// Basic-rate TEI management on the user side of ISDN::LAPD.

#include "LapdFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using ISDN::Side;

// A basic-rate link; the network's identity messages carry the Ri the link asked with.
struct BriLink : Link {
    explicit BriLink(Side::type side = Side::user) : Link(side) { lapd->change_to_bri(); }

    // The Ri of the newest identity request sent, as the two octets on the wire.
    std::string ri() const {
        for (auto frame = channel.sent.rbegin(); frame != channel.sent.rend(); ++frame)
            if (frame->size() == 8 && (*frame)[0] == 0xFC && (*frame)[6] == 1)
                return hex(Bytes(frame->begin() + 4, frame->begin() + 6));
        return "00 00";
    }
    void identity(unsigned char type, unsigned char ai, std::string const& reference) {
        char tail[16];
        std::snprintf(tail, sizeof tail, " %02X %02X", type, ai << 1 | 1);
        rx("FE FF 03 0F " + reference + tail);
    }
};

std::string request(std::string const& ri) {
    return "FC FF 03 0F " + ri + " 01 FF";
}

TEST(TeiUser, RemovedLinkAsksForANewTeiAtOnce) {
    BriLink link;
    link.to_state(6);
    link.identity(6, 127, "00 00");
    EXPECT_EQ("failed error (MDL-REMOVE received)", link.stack.take());
    EXPECT_EQ(1u, link.state().state);
    std::string const ri = link.ri();
    EXPECT_EQ(request(ri), link.channel.take());
    EXPECT_TRUE(link.state().t202_running);

    // Another removed TEI is not ours.
    link.identity(6, 70, "00 00");
    EXPECT_EQ("", link.channel.take());
}

TEST(TeiUser, AssignmentWhileEstablishmentWaits) {
    BriLink link;
    link.lapd->mdl_remove();
    link.lapd->local_activate(); // 0: the procedure starts, in state 1
    EXPECT_EQ(1u, link.state().state);
    std::string const ri = link.ri();
    link.lapd->local_activate(); // 1: establishment waits for the TEI
    EXPECT_EQ(2u, link.state().state);
    link.channel.take();
    link.stack.take();

    link.identity(2, 70, ri == "00 00" ? "01 00" : "00 00"); // another Ri changes nothing
    EXPECT_EQ(2u, link.state().state);
    EXPECT_EQ("", link.channel.take());

    link.identity(2, 70, ri);
    EXPECT_EQ(70, link.state().tei);
    EXPECT_EQ("00 8D 7F", link.channel.take());
    EXPECT_EQ(4u, link.state().state);
    EXPECT_EQ("status trying to start T200 while T202 running | "
              "status trying to stop T202 while T200 running",
              link.stack.take());
    EXPECT_TRUE(link.state().t200_running);
    EXPECT_FALSE(link.state().t202_running);
}

// A timer restarted while it runs is stopped first, so its stop reports come up when another
// timer's flag is still set.
TEST(TeiUser, RestartedTimersReportTheirStop) {
    struct Case {
        char const* name;
        std::function<void(BriLink&)> before; // from state 1, with T202 running
        std::function<void(BriLink&)> restart;
        char const* reports;
    };
    Case const cases[] = {
        {"T200, with T203 set by the network's SABME while T200 ran",
         [](BriLink& l) {
             l.identity(2, 70, l.ri()); // state 3, T200 running
             l.rx("02 8D 7F");          // state 6, T203 started as well
             l.send(0x10);
             l.send(0x20);
         },
         [](BriLink& l) { l.rx("00 8D 01 02"); }, // RR with N(R) 1 of 2: T200 again
         "status trying to start T200 while T203 running | "
         "status trying to stop T200 while T203 running"},
        {"T203, with T202 left running by an MDL-ASSIGN request",
         [](BriLink& l) {
             l.lapd->mdl_assign(70); // state 3, T202 still running
             l.rx("02 8D 7F");       // state 6, T203 started
         },
         [](BriLink& l) { l.rx("02 8D 7F"); }, // SABME again: T203 again
         "status Peer initiated re-establishment - SABME | up | "
         "status trying to start T203 while T202 running | "
         "status trying to stop T203 while T202 running"},
    };
    for (Case const& c : cases) {
        BriLink link;
        link.lapd->mdl_remove();
        link.lapd->local_activate();
        c.before(link);
        link.stack.take();
        c.restart(link);
        EXPECT_EQ(c.reports, link.stack.take()) << c.name;
        EXPECT_EQ(6u, link.state().state) << c.name;
    }
}

TEST(TeiUser, AssignmentStartedByDlEstablishEndsInState3) {
    BriLink link;
    link.lapd->mdl_remove();
    link.lapd->local_activate();
    std::string const ri = link.ri();
    EXPECT_EQ(request(ri), link.channel.take());
    link.identity(2, 66, ri);
    EXPECT_EQ(3u, link.state().state);
    EXPECT_EQ(66, link.state().tei);
    EXPECT_EQ("", link.channel.take());
}

TEST(TeiUser, DataInState0StartsTheAssignment) {
    BriLink link;
    link.lapd->mdl_remove();
    link.send(0x10);
    EXPECT_EQ(1u, link.state().state);
    EXPECT_EQ(request(link.ri()), link.channel.take());

    // Primary rate keeps the plain change to state 1.
    Link pri;
    pri.lapd->mdl_remove();
    pri.send(0x10);
    EXPECT_EQ(1u, pri.state().state);
    EXPECT_EQ("", pri.channel.take());
}

TEST(TeiUser, FiveUnansweredRequestsGiveUp) {
    BriLink link;
    link.lapd->mdl_remove();
    link.lapd->local_activate();
    std::vector<std::string> ris{link.ri()};
    for (int k = 0; k < 4; ++k) {
        link.advance(ISDN::LAPD::t202_ms);
        ris.push_back(link.ri());
    }
    EXPECT_EQ(5u, link.channel.sent.size());
    link.channel.take();
    link.advance(ISDN::LAPD::t202_ms);
    EXPECT_EQ("", link.channel.take());
    EXPECT_EQ(0u, link.state().state);
    EXPECT_EQ("failed link error (T202 expired N202 times)", link.stack.take());
    EXPECT_EQ(5u, link.lapd->statistics().t202);
    EXPECT_EQ(0, link.streams.count("change state \"Assign awaiting TEI\" -> \"TEI unassigned\""));
}

TEST(TeiUser, DeniedRequestIsReportedAndRepeated) {
    BriLink link;
    link.lapd->mdl_remove();
    link.lapd->local_activate();
    std::string const ri = link.ri();
    link.channel.take();
    link.stack.take();
    link.identity(3, 127, ri);
    EXPECT_EQ("status Tei Assign - Tei denied", link.stack.take());
    EXPECT_EQ(1, link.streams.count("ASP returned: All TEI's used"));
    link.identity(3, 90, ri);
    EXPECT_EQ(1, link.streams.count("ASP returned: TEI 90 denied"));
    link.advance(ISDN::LAPD::t202_ms);
    EXPECT_EQ(request(link.ri()), link.channel.take());
}

TEST(TeiUser, CheckRequestsAreAnsweredWhenAssigned) {
    BriLink link;
    link.to_state(6);
    link.identity(4, 127, "00 00");
    EXPECT_EQ("FC FF 03 0F 00 00 05 01", link.channel.take()); // stored Ri, own TEI 0
    link.identity(4, 0, "00 00");
    EXPECT_EQ("FC FF 03 0F 00 00 05 01", link.channel.take());
    link.identity(4, 9, "00 00");
    EXPECT_EQ("", link.channel.take());

    link.lapd->mdl_remove();
    link.send(0x10); // state 1
    link.channel.take();
    link.identity(4, 127, "00 00");
    EXPECT_EQ("", link.channel.take());
}

TEST(TeiUser, UiData) {
    BriLink user;
    user.rx("02 FF 03 08 01 01 05");
    EXPECT_EQ("00 01 7F", user.channel.take()); // the call offer starts the establishment
    EXPECT_EQ(4u, user.state().state);
    EXPECT_EQ(std::vector<std::string>{"08 01 01 05"}, user.stack.messages);
    user.rx("02 FF 03 08 01 01 05");
    EXPECT_EQ("00 01 7F", user.channel.take()); // once more from state 4

    BriLink network(Side::network);
    network.rx("00 FF 03 08 01 01 05");
    EXPECT_EQ("", network.channel.take());
    EXPECT_EQ(3u, network.state().state);
    EXPECT_EQ(std::vector<std::string>{"08 01 01 05"}, network.stack.messages);
}

TEST(TeiUser, FramesForOtherTerminalsAreIgnored) {
    BriLink link;
    link.rx("02 8D 7F"); // SABME for TEI 70
    EXPECT_EQ("", link.channel.take());
    link.rx("02 01 7F"); // ours
    EXPECT_EQ("02 01 73", link.channel.take());

    Link pri; // without basic-rate mode the TEI is not tested
    pri.rx("02 8D 7F");
    EXPECT_EQ("02 01 73", pri.channel.take());
}

} // namespace
