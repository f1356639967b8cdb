// The radio channel state and its conversions to and from the controller's radio messages.

#include "messages/term/TERM.h"
#include "radio/control/VeskRadioControl.h"
#include "radio/control/sig_proto.h"
#include "tests/messages/ValueFiller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Messages::Testing::decode;
using Messages::Testing::encode;

// The result is in network byte order, as in the state's fields, so s_addr can be compared
// directly.
in_addr address(char const* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

// Compares all bytes, those of cid behind its end included. The tests therefore compare states
// that began as copies of one another.
bool sameState(VeskRadioState const& a, VeskRadioState const& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives the failure messages a readable form of a message.
std::string asText(ASN1::AbstractData const& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(VeskRadioState, FreshStateAndCommandClasses) {
    VeskRadioState s;
    EXPECT_EQ(0, s.command);
    EXPECT_EQ(15, s.prio);
    for (int unset :
         {s.squelshe, s.rte, s.standby_state_channel, s.standby_group, s.standby_state_receiver})
        EXPECT_EQ(-1, unset);
    for (int zero : {s.ptt, s.bss, s.vad_rx, s.vad_tx, s.sql, s.sh, s.pwr, s.rv, s.resv, s.selcall,
                     s.li, s.remote_no, s.remote_ch, s.freq_channel})
        EXPECT_EQ(0, zero);
    // The OR of the four is zero just when each of them is zero.
    EXPECT_EQ(0u, s.ip.s_addr | s.ssrc | s.session_addr.s_addr | s.session_ssrc);
    EXPECT_EQ(0.0f, s.frequency);
    EXPECT_EQ(0.0f, s.bss_val);
    for (char c : s.cid)
        ASSERT_EQ(0, c);

    EXPECT_TRUE(isDefaultInitCommand(0));
    EXPECT_TRUE(isDefaultInitCommand(-3));
    EXPECT_FALSE(isDefaultInitCommand(1));
    // The range goes one past the known commands at both ends, and it crosses the gap between 13
    // and 129.
    for (int command = -1; command <= 136; ++command) {
        bool ptt = command == 1 || command == 3 || command == 9 || command == 129 ||
                   command == 130 || command == 133;
        EXPECT_EQ(ptt, isPTTCommand(command)) << command;
    }
}

// A state whose fields are all in the ranges of the controller's messages.
VeskRadioState inRange(int command) {
    VeskRadioState s;
    s.command = command;
    // Values set from here on differ from those of a fresh state, so a field lost on the way shows
    // up in a comparison.
    s.prio = 3;
    s.ptt = 1;
    s.bss = 1;
    s.vad_tx = 1;
    s.sh = 1;
    s.rv = 1;
    s.selcall = 3;
    s.li = 511;
    s.ip = address("192.0.2.10");
    s.ssrc = 0xFFFFFFFF;
    std::strcpy(s.cid, "0815");
    s.remote_no = 255;
    s.remote_ch = 1;
    s.freq_channel = -7;
    // 145.5 and the 0.25 below are exact in a float, so they come back unchanged from their text
    // form and can be compared with ==.
    s.frequency = 145.5f;
    s.squelshe = 2;
    s.rte = 7;
    s.standby_state_channel = 1;
    s.standby_group = 255;
    s.standby_state_receiver = 0;
    s.bss_val = 0.25f;
    s.session_addr = address("198.51.100.1");
    s.session_ssrc = 42;
    return s;
}

// Returns a reference into the request, which must outlive it.
TERM::VeskRadioModifier const& modifierOf(TERM::RtpRadioRequest const& request) {
    return request.get_request().get_vesk();
}

TEST(RadioMessages, StatusCarriesTheWholeChannelState) {
    VeskRadioState chan;
    // The message carries ptt as a flag: 2 goes out as true and comes back as 1.
    chan.ptt = 2;
    chan.frequency = 145.5f;
    TERM::RtpRadioRequest request;
    ASSERT_EQ(0, VeskRadioControl::EncodeStatusASN(chan, request));
    ASSERT_TRUE(request.get_status().vesk_isSelected());
    auto const& status = request.get_status().get_vesk();
    EXPECT_TRUE(status.get_flags().get_ptt());
    EXPECT_EQ(15, status.get_flags().get_prio().getValue());
    // Frequencies travel as text with six decimals.
    EXPECT_EQ("145.500000", std::string(status.get_freq().get_frequency()));
    // The unset -1 go out as they are; -1 is "not-use" for the standby states.
    EXPECT_EQ(-1, status.get_squelshe().asInt());
    EXPECT_EQ(-1, status.get_rte().asInt());
    EXPECT_TRUE(status.get_standby_state_channel().is_not_use());
    EXPECT_TRUE(status.get_standby_state_receiver().is_not_use());
    EXPECT_EQ(-1, status.get_standby_group().INTEGER::getValue());
    EXPECT_FALSE(request.request_isPresent());

    VeskRadioState back;
    // Set to show that decoding a status resets the command to 0.
    back.command = 7;
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(status, back));
    EXPECT_EQ(1, back.ptt);
    EXPECT_EQ(145.5f, back.frequency);
    EXPECT_EQ(0, back.command);
}

TEST(RadioMessages, RequestNamesTheSenderAndCarriesThePacketsOwnFields) {
    VeskRadioState chan;
    chan.frequency = 100.0f;
    VeskRadioState packet = inRange(WM_TRANS);
    // Differs from the packet's ip, so a mix-up of the sender's address and the ip of the command
    // would show.
    packet.session_addr = address("203.0.113.5");
    packet.session_ssrc = 77;
    TERM::RtpRadioRequest request;
    ASSERT_EQ(0, VeskRadioControl::EncodeASN(chan, packet, request));
    // The status part is taken from chan, whose ptt is 0, and the request part from the packet,
    // whose ptt is 1.
    EXPECT_FALSE(request.get_status().get_vesk().get_flags().get_ptt());
    ASSERT_TRUE(request.request_isPresent());
    auto const& modifier = modifierOf(request);
    EXPECT_EQ("203.0.113.5", std::string(modifier.get_addr().get_session_addr()));
    EXPECT_EQ(77u, modifier.get_addr().get_session_ssrc().getValue());
    ASSERT_TRUE(modifier.get_params().wm_trans_isSelected());
    auto const& trans = modifier.get_params().get_wm_trans();
    EXPECT_TRUE(trans.get_flags().get_ptt());
    EXPECT_EQ("192.0.2.10", std::string(trans.get_ip()));
    EXPECT_EQ(0xFFFFFFFFu, trans.get_ssrc().getValue());

    packet = inRange(WM_CHAN);
    // The request object is used again: encoding replaces the wm-trans alternative that was
    // selected before.
    ASSERT_EQ(0, VeskRadioControl::EncodeASN(chan, packet, request));
    auto const& chanParams = modifierOf(request).get_params().get_wm_chan();
    EXPECT_EQ("145.500000", std::string(chanParams.get_freq().get_frequency()));
    EXPECT_EQ(2, chanParams.get_squelshe().asInt());
    EXPECT_EQ(7, chanParams.get_rte().asInt());
    auto const& status = request.get_status().get_vesk();
    // The status still has the 100 MHz of chan while the command next to it carries the packet's
    // 145.5.
    EXPECT_EQ("100.000000", std::string(status.get_freq().get_frequency()));
    EXPECT_EQ(-1, status.get_squelshe().asInt());
}

// Selects no command; each test adds its own, and one case relies on none being selected.
TERM::VeskRadioModifier modifier(char const* sessionAddr) {
    TERM::VeskRadioModifier m;
    m.set_addr().set_session_addr(sessionAddr);
    m.set_addr().set_session_ssrc(9);
    return m;
}

TEST(RadioMessages, DecodedCommandsChangeOnlyTheirOwnFields) {
    VeskRadioState const before = inRange(0);
    TERM::VeskRadioModifier m = modifier("10.1.2.3");
    m.set_params().select_gw_set_rte().set_rte(TERM::RadioRTE::h3e);
    VeskRadioState s = before;
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(m, s));
    VeskRadioState expected = before;
    // Apart from the command and its rte, where h3e is 5, a command brings the sender's address
    // and ssrc into the state.
    expected.command = GW_ADJUST_RTE;
    expected.rte = 5;
    expected.session_addr = address("10.1.2.3");
    expected.session_ssrc = 9;
    EXPECT_TRUE(sameState(expected, s));

    // A status leaves the command's own fields and the sender alone.
    TERM::VeskRadioStatus status;
    s = before;
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(status, s));
    EXPECT_EQ(0, s.command);
    // The fields a status does carry are overwritten, here with the values of a status that was
    // not filled in: li goes from 511 to 0 and squelshe from 2 to 0.
    EXPECT_EQ(0, s.li);
    EXPECT_EQ(0, s.squelshe);
    EXPECT_STREQ(before.cid, s.cid);
    EXPECT_EQ(before.ip.s_addr, s.ip.s_addr);
    EXPECT_EQ(before.ssrc, s.ssrc);
    EXPECT_EQ(before.bss_val, s.bss_val);
    EXPECT_EQ(before.session_addr.s_addr, s.session_addr.s_addr);
    EXPECT_EQ(before.session_ssrc, s.session_ssrc);
}

TEST(RadioMessages, TextsAreCutOrReadAsTheCLibraryDoes) {
    TERM::VeskRadioModifier m = modifier("10.1.2.3");
    auto& selcall = m.set_params().select_gw_set_selcall();
    selcall.set_ip("1.2.3.4");
    selcall.set_cid(std::string(300, 'c'));
    VeskRadioState s;
    // With no zero byte left in cid, the end of the text must come from the decoding itself.
    std::memset(s.cid, 'x', sizeof s.cid);
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(m, s));
    // Of the 300 characters 255 are kept, which leaves the last of the 256 bytes for the zero
    // byte.
    EXPECT_EQ(std::string(255, 'c'), s.cid);
    EXPECT_EQ(GW_SEL_CALL, s.command);

    m.set_params().select_wm_quality().set_bss_val("no number");
    // Text without a number is read as 0, and the 3 set here is not kept.
    s.bss_val = 3.0f;
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(m, s));
    EXPECT_EQ(0.0f, s.bss_val);
    // Reading stops at the first character that is not part of the number, so the unit is ignored.
    m.set_params().select_gw_set_freq().set_freq().set_frequency("145.5MHz");
    ASSERT_EQ(0, VeskRadioControl::DecodeASN(m, s));
    EXPECT_EQ(145.5f, s.frequency);

    // A 256-byte caller ID without a zero byte goes out as its 255 first characters.
    std::memset(s.cid, 'd', sizeof s.cid);
    s.command = WM_SEL_CALL_TRANS;
    TERM::RtpRadioRequest request;
    VeskRadioControl::EncodeASN(VeskRadioState(), s, request);
    EXPECT_EQ(std::string(255, 'd'),
              std::string(modifierOf(request).get_params().get_wm_selcall().get_cid()));
}

TEST(RadioMessages, AddressesThatAreNotDottedIPv4AndUnknownCommandsAreRefused) {
    struct {
        char const* what;
        TERM::VeskRadioModifier modifier;
    } cases[] = {
        {"bad session address", modifier("radio.example")},
        {"session address with a part missing", modifier("10.1.2")},
        {"empty session address", modifier("")},
        {"bad ip of wm-trans", modifier("10.1.2.3")},
        {"bad ip of gw-set-selcall", modifier("10.1.2.3")},
        {"bad ip of wm-selcall", modifier("10.1.2.3")},
        {"no command", modifier("10.1.2.3")},
    };
    // The first three cases get a valid command, so the session address is the one reason to
    // refuse them. The indexes here and below follow the order of the table.
    for (int i = 0; i < 3; ++i)
        cases[i].modifier.set_params().select_wm_flags();
    // Three ways for the command's own address to be wrong: a part too many, no text, and a part
    // above 255. The session address is good in these cases.
    cases[3].modifier.set_params().select_wm_trans().set_ip("1.2.3.4.5");
    cases[4].modifier.set_params().select_gw_set_selcall().set_ip("");
    cases[5].modifier.set_params().select_wm_selcall().set_ip("256.1.1.1");
    for (auto const& c : cases) {
        VeskRadioState const before = inRange(WM_FLAG);
        VeskRadioState s = before;
        EXPECT_EQ(-1, VeskRadioControl::DecodeASN(c.modifier, s)) << c.what;
        // A refused message leaves the state as it was, also when its session address was good and
        // a later field failed.
        EXPECT_TRUE(sameState(before, s)) << c.what;
    }
    // The broadcast address is an address like any other.
    TERM::VeskRadioModifier broadcast = modifier("255.255.255.255");
    // inet_addr returns the value of this address for an error too, so that value cannot be used
    // to tell a refusal.
    broadcast.set_params().select_wm_flags();
    VeskRadioState s;
    EXPECT_EQ(0, VeskRadioControl::DecodeASN(broadcast, s));
    EXPECT_EQ(address("255.255.255.255").s_addr, s.session_addr.s_addr);
}

// The commands run from 1 to 13 and from 129 to 135. A new command is not covered by the test
// below until it is listed here.
int const everyCommand[] = {1,  2,  3,  4,   5,   6,   7,   8,   9,   10,
                            11, 12, 13, 129, 130, 131, 132, 133, 134, 135};

TEST(RadioMessages, EveryCommandCrossesTheWireAndDecodesToTheSameFields) {
    std::vector<std::string> alternatives;
    for (int command : everyCommand) {
        SCOPED_TRACE(command);
        // Both states hold the same values apart from the command, so what differs between the
        // rounds comes from the command.
        VeskRadioState const chan = inRange(0);
        VeskRadioState const packet = inRange(command);
        TERM::RtpRadioRequest request;
        ASSERT_EQ(0, VeskRadioControl::EncodeASN(chan, packet, request));
        std::vector<char> octets;
        ASSERT_TRUE(encode(request, octets));
        TERM::RtpRadioRequest decoded;
        ASSERT_TRUE(decode(octets, decoded));
        ASSERT_TRUE(decoded == request) << asText(decoded);

        // What the controller would send back decodes to the fields the request carried:
        // encoding the decoded state gives the same request again.
        VeskRadioState back;
        // Decodes into a fresh state, so each field the command carries must come from the
        // message.
        ASSERT_EQ(0, VeskRadioControl::DecodeASN(modifierOf(decoded), back));
        EXPECT_EQ(command, back.command);
        TERM::RtpRadioRequest again;
        // Comparing the requests, not the states, leaves out the fields that this command does not
        // carry; they stay at their fresh values in back.
        VeskRadioControl::EncodeASN(chan, back, again);
        EXPECT_TRUE(again == request) << asText(again) << "\n" << asText(request);

        auto const& params = modifierOf(request).get_params();
        // Collects the name of the alternative this command selected, for the check after the
        // loop.
        alternatives.push_back(params.selectionNames[params.currentSelection()]);
    }
    // Each command has an alternative of its own.
    std::sort(alternatives.begin(), alternatives.end());
    // adjacent_find sees equal neighbours, hence the sort before it; reaching the end means that
    // no two commands share an alternative.
    EXPECT_EQ(alternatives.end(), std::adjacent_find(alternatives.begin(), alternatives.end()));
}

} // namespace
