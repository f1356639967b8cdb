/*
 * Checks the text that Q931::dlogframe writes for LAPD frames carrying Q.931 messages. Tables of
 * hand-built octets go through decode(), which guards the end of the buffer, and the result is
 * compared with dump() of the frame followed by the expected lines. Other tests call the helpers
 * directly or pass buffers of chosen sizes. The last test frames the messages of corpus(), reads
 * the decoder's text back into a View and compares that with a View made from tshark's fields for
 * the same frame, so two separate readings have to agree; it is skipped where tshark is absent.
 */
#include "signalling/Q931Decoder.h"

#include "LapdCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

// Sixteen '#' characters follow the room the decoder is told about and have to survive, which
// turns a write past the limit into a test failure. The same filling means that the NUL ending the
// text must come from the decoder.
std::string decode(Bytes const& frame, int direction = 0, int room = 4096) {
    std::string buffer(static_cast<std::size_t>(room) + 16, '#');
    Q931::dlogframe(frame.data(), static_cast<int>(frame.size()), direction, &buffer[0], room);
    EXPECT_EQ(std::string(16, '#'), buffer.substr(static_cast<std::size_t>(room)))
        << "wrote past the buffer";
    // Without a NUL, find() gives npos and the whole buffer comes back, guard included, so the
    // comparison in the calling test fails.
    return buffer.substr(0, buffer.find('\0'));
}

// An I frame of TEI 0 from the user carrying the Q.931 message.
Bytes iframe(Bytes const& message) {
    Bytes frame{0x00, 0x01, 0x00, 0x00};
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

// Rebuilds the octet line with which the decoder opens its output: {0x02, 0x01, 0x7F} gives " 02
// 01 7F" and a newline.
std::string dump(Bytes const& frame) {
    std::string text;
    // Room for a space, two hex digits and the NUL, just enough for one octet.
    char octet[4];
    for (unsigned char b : frame) {
        std::snprintf(octet, sizeof octet, " %02X", b);
        text += octet;
    }
    return text + "\n";
}

TEST(Q931Decoder, FrameKinds) {
    struct Case {
        Bytes frame;
        // 0 prints as user->network, 1 as network->user.
        int direction;
        std::string text; // after the octet line
    };
    Case const cases[] = {
        {{0x02, 0x01, 0x7F}, 0, "frame user->network SFrame tei = 0 (7F )\n"},
        {{0x00, 0x81, 0x01, 0x05}, 1, "frame network->user SFrame tei = 64 (01 05 )\n"},
        {{0x02, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x05, 0x04, 0x02, 0x80, 0x90},
         1,
         "frame network->user broadcast\n"
         "callref 1 caller size 8 message type SETUP\n"
         "  Bearer capability\n"
         "    octet 3  10000000\n"
         "    octet 4  10010000\n"},
        {{0xFC, 0xFF, 0x03, 0x0F, 0x12, 0x34, 0x01, 0xFF},
         0,
         "frame user->network tei management:\n"},
        {{0x04, 0xFF, 0x03}, 0, "frame user->network unknown sapi 1 broadcast\n"},
        {{0x02, 0xFF, 0x7F}, 1, "frame network->user no UI broadcast\n"},
        {{0x02, 0xFF, 0x03}, 1, "frame network->user broadcast\nframe too short\n"},
        {{0x04, 0x01, 0x00, 0x00}, 0, "frame user->network unknown sapi = 1; tei = 0\n"},
        {{0x00, 0x01, 0x00, 0x00}, 0, "frame user->network IFrame tei = 0\nframe too short\n"},
        {iframe({0x09, 0x01, 0x01, 0x05}), 0,
         "frame user->network IFrame tei = 0\nUnknown protocol 9!"},
        {iframe({0x08, 0x00, 0x05, 0x96, 0xA2, 0xA0, 0xA1, 0xB3, 0xD2, 0x80, 0xE5}), 0,
         "frame user->network IFrame tei = 0\n"
         "callref 0 caller size 11 message type SETUP\n"
         "  Shift 6\n  More data\n  Sending complete\n  Congestion level 3\n"
         "  Repeat indicator 2\n  Reserved 80\n  Reserved e5\n"},
        {iframe({0x08, 0x01, 0x81, 0x7E}), 1,
         "frame network->user IFrame tei = 0\ncallref 1 called size 4 unknown message type 7e!\n"},
        {iframe({0x08, 0x02, 0x80, 0x05, 0x4D}), 0,
         "frame user->network IFrame tei = 0\ncallref 5 called size 5 message type RELEASE\n"},
        {iframe({0x08, 0x02, 0x12, 0x34, 0x5A, 0x03, 0x01, 0x00}), 0,
         "frame user->network IFrame tei = 0\n"
         "callref 4660 caller size 8 message type RELEASE COMPLETE\n"
         "  attribute 3 attribute size 1\n"},
        // Call references too long or running past the frame.
        {iframe({0x08, 0x03, 0x01, 0x02, 0x03, 0x05}), 0,
         "frame user->network IFrame tei = 0\nframe too short\n"},
        {iframe({0x08, 0x02, 0x01, 0x02}), 0,
         "frame user->network IFrame tei = 0\nframe too short\n"},
        {iframe({0x08, 0x01}), 0, "frame user->network IFrame tei = 0\nframe too short\n"},
        {iframe({0x08}), 0, "frame user->network IFrame tei = 0\nframe too short\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(dump(c.frame) + c.text, decode(c.frame, c.direction)) << dump(c.frame);
}

TEST(Q931Decoder, InformationElements) {
    struct Case {
        Bytes ies; // after a SETUP with call reference 1
        std::string text;
    };
    // An octet group runs on while the top bit is clear: 01 02 83 prints as octets 3, 3a and 3b,
    // and 84 then is octet 4. Likewise 0x81 after 6C 02 leaves no octet 3a, and the digits follow
    // directly. Cause values lose that bit and print in hex, so 0x90 reads 10. Where an IE's
    // length claims more than the frame holds, the octets present are still decoded and a cut line
    // follows. In the last row only the inner length is too large, so the contents are shortened
    // without a cut line.
    Case const cases[] = {
        {{0x14, 0x04, 0x01, 0x02, 0x83, 0x84},
         "  Call state\n    octet 3  00000001\n    octet 3a 00000010\n    octet 3b 10000011\n"
         "    octet 4  10000100\n"},
        {{0x04, 0x05, 0x88, 0x18, 0x81, 0x23, 0xA3},
         "  Bearer capability\n    octet 3  10001000\n    octet 4  00011000\n"
         "    octet 4.1 10000001\n    octet 5  00100011\n    octet 5a 10100011\n"},
        {{0x04, 0x05, 0x88, 0x90, 0xA3, 0x40, 0x60},
         "  Bearer capability\n    octet 3  10001000\n    octet 4  10010000\n"
         "    octet 5  10100011\n    octet 6  01000000\n    octet 7  01100000\n"},
        {{0x04, 0x01, 0x88}, "  Bearer capability\n    octet 3  10001000\n"},
        {{0x08, 0x02, 0x80, 0x90},
         "  Cause\n    coding 00 location 0000\n  cause value 10 : Normal call clearing \n"},
        {{0x08, 0x03, 0x02, 0x85, 0xE2},
         "  Cause\n    coding 00 location 0010\n"
         "  cause value 62 : Message not compatible with call state or message type "
         "non-existent or not implemented  \n"},
        {{0x08, 0x02, 0xE1, 0x8C}, "  Cause\n    coding 11 location 0001\nUnknown cause type c!\n"},
        {{0x08, 0x04, 0x80, 0x90, 0x03, 0x84},
         "  Cause\n    coding 00 location 0000\n  cause value 10 : Normal call clearing \n"
         "    diag attribute 3  rej 4 \n"},
        {{0x08, 0x06, 0x80, 0x90, 0x03, 0x04, 0x05, 0x86},
         "  Cause\n    coding 00 location 0000\n  cause value 10 : Normal call clearing \n"
         "    diag attribute 3  rej 4  av 5\n    diag attribute 5  rej 6 \n"},
        {{0x08, 0x05, 0x80, 0x90, 0x03, 0x04, 0x05},
         "  Cause\n    coding 00 location 0000\n  cause value 10 : Normal call clearing \n"
         "    diag attribute 3  rej 4  av 5\n    diag attribute 5 \n"},
        {{0x18, 0x03, 0xA9, 0x83, 0x81}, "  Channel identification\n    octet 3 10101001\n"},
        {{0x70, 0x04, 0x81, 0x31, 0x32, 0x33},
         "  Called party number\n    octet 3 10000001\n    number digits 123\n"},
        {{0x6C, 0x04, 0x01, 0x80, 0x35, 0x36},
         "  Calling party number\n    octet 3 00000001\n    octet 3a 10000000\n"
         "    number digits 56\n"},
        {{0x6C, 0x02, 0x81, 0x37},
         "  Calling party number\n    octet 3 10000001\n    number digits 7\n"},
        {{0x1C, 0x06, 0x91, 0xA1, 0x03, 0x02, 0x01, 0x05},
         "  Facility\n    octet 3 10010001\n   octet 4 10100001\n   octet 5 3\n"
         "   contents  2  1  5 \n"},
        {{0x28, 0x04, 0x41, 0x42, 0x0A, 0x00}, "  Display\n   \"AB..\"\n"},
        {{0x28, 0x00}, "  Display\n   \"\"\n"},
        {{0x70, 0x00}, "  Called party number\n"},
        // IEs that run past the frame end the walk after what the frame holds.
        {{0x70, 0x05, 0x81, 0x31},
         "  Called party number\n    octet 3 10000001\n    number digits 1\n"
         "  IE 70 cut at the frame end\n"},
        {{0x08, 0x09, 0x80}, "  Cause\n    coding 00 location 0000\n  IE 8 cut at the frame end\n"},
        {{0x03, 0x09, 0x01}, "  attribute 3 attribute size 9\n  IE 3 cut at the frame end\n"},
        {{0x18}, "  Channel identification\n  IE 18 cut at the frame end\n"},
        {{0x1C, 0x04, 0x91, 0xA1, 0x09, 0x02},
         "  Facility\n    octet 3 10010001\n   octet 4 10100001\n   octet 5 9\n"
         "   contents  2 \n"},
    };
    for (Case const& c : cases) {
        // Protocol discriminator 08, a call reference of one octet with value 1, and type 05,
        // SETUP; the IE under test starts at the fifth octet.
        Bytes message{0x08, 0x01, 0x01, 0x05};
        message.insert(message.end(), c.ies.begin(), c.ies.end());
        Bytes frame = iframe(message);
        // The size includes these four octets, so an IE of 6 octets gives 10. It is what the frame
        // holds, not what a cut IE claims.
        std::string head = dump(frame) +
                           "frame user->network IFrame tei = 0\ncallref 1 caller size " +
                           std::to_string(message.size()) + " message type SETUP\n";
        EXPECT_EQ(head + c.text, decode(frame)) << dump(frame);
    }
}

// Three octets is the least the decoder prints anything for. With fewer it must not even write a
// NUL, so these calls use a preset buffer instead of decode(), which relies on finding one.
TEST(Q931Decoder, ShortFramesLeaveTheBufferAsItWas) {
    for (Bytes frame : {Bytes{}, Bytes{0x02}, Bytes{0x02, 0x01}}) {
        char buffer[8] = "kept";
        Q931::dlogframe(frame.data(), static_cast<int>(frame.size()), 0, buffer, sizeof buffer);
        EXPECT_STREQ("kept", buffer);
    }
    char buffer[8] = "kept";
    Bytes frame{0x02, 0x01, 0x7F};
    // A null frame with a plausible length, then a buffer with no room. At room 0 even a
    // terminating NUL would lie outside the buffer.
    Q931::dlogframe(nullptr, 3, 0, buffer, sizeof buffer);
    Q931::dlogframe(frame.data(), 3, 0, buffer, 0);
    EXPECT_STREQ("kept", buffer);
}

TEST(Q931Decoder, TextThatDoesNotFitIsCutWithAMark) {
    Bytes frame = iframe({0x08, 0x01, 0x01, 0x05, 0x70, 0x04, 0x81, 0x31, 0x32, 0x33});
    std::string whole = decode(frame);
    // The last size is one short of what the whole text needs, since the NUL takes a place too.
    // Each size must be filled to room - 1 characters.
    for (int room : {1, 2, 3, 4, 5, 20, 40, static_cast<int>(whole.size())}) {
        std::string text = decode(frame, 0, room);
        ASSERT_EQ(static_cast<std::size_t>(room - 1), text.size()) << room;
        // Room 5 is the smallest with a checked prefix: one character of the text, three dots and
        // the NUL. Up to 4 only the length is asserted.
        if (room > 4) {
            EXPECT_EQ(whole.substr(0, room - 4), text.substr(0, room - 4)) << room;
            EXPECT_EQ("...", text.substr(text.size() - 3)) << room;
        }
    }
    // One octet more than the last size in the loop holds both text and NUL, so no mark appears.
    EXPECT_EQ(whole, decode(frame, 0, static_cast<int>(whole.size()) + 1));

    // The longest frame the trace sees still fits the trace's buffer, cut.
    Bytes longest(1100, 0x41);
    longest[0] = 0x00;
    longest[1] = 0x01;
    // At three characters an octet, the octet line alone would need 3300, so the output has to be
    // cut: 1023 characters and the NUL fill the 1024.
    EXPECT_EQ(1023u, decode(longest, 0, 1024).size());
}

TEST(Q931Decoder, Helpers) {
    char bits[9] = {};
    // The arguments after the buffer are the value, the highest bit to print, counted from 1, and
    // the number of bits. The result is the number of digits written.
    EXPECT_EQ(8, Q931::printbits(bits, 0xA5, 8, 8));
    EXPECT_STREQ("10100101", bits);
    // Clears the first eight digits, which could otherwise still follow the two written next.
    std::memset(bits, 0, sizeof bits);
    // 0x60 is 0110 0000; two bits from bit 7 downwards give 11.
    EXPECT_EQ(2, Q931::printbits(bits, 0x60, 7, 2));
    EXPECT_STREQ("11", bits);

    unsigned char const octets[] = {0x01, 0x02, 0x83, 0x04};
    // Stops just behind the first octet with its top bit set, 0x83 at index 2. The second call
    // ends the range before that octet and gets the end pointer back, not one beyond it.
    EXPECT_EQ(octets + 3, Q931::skipext(octets, octets + 4));
    EXPECT_EQ(octets + 2, Q931::skipext(octets, octets + 2));

    char hex[16];
    // The count includes the NUL: three octets at three characters plus one is 10. With room for 7
    // the third octet is left out whole, and 2 * 3 + 1 comes back.
    EXPECT_EQ(10, Q931::QuickHex(hex, sizeof hex, octets, 3));
    EXPECT_STREQ(" 01 02 83", hex);
    EXPECT_EQ(7, Q931::QuickHex(hex, 7, octets, 3));
    EXPECT_STREQ(" 01 02", hex);
}

// The messages of calls as the two sides send them, with every IE the decoder names.
struct Message {
    unsigned char type;
    Bytes reference; // length octet and value octets
    std::vector<Bytes> ies;
};

// Call references appear with one and two value octets and with the flag bit clear and set: 0x12
// 0x34 and 0x92 0x34 have the same value. A message type or IE added here also needs its name in
// the tables of decoded_view().
std::vector<Message> corpus() {
    Bytes const bearer{0x04, 0x03, 0x80, 0x90, 0xA3};
    Bytes const channel{0x18, 0x03, 0xA9, 0x83, 0x81};
    Bytes const cause{0x08, 0x02, 0x80, 0x90};
    return {
        {0x05,
         {0x01, 0x01},
         {bearer,
          channel,
          {0x1E, 0x02, 0x80, 0x83},
          {0x28, 0x03, 0x41, 0x42, 0x43},
          {0x6C, 0x04, 0x01, 0x80, 0x35, 0x36},
          {0x6D, 0x02, 0x80, 0x50},
          {0x70, 0x04, 0x81, 0x31, 0x32, 0x33},
          {0x71, 0x02, 0x80, 0x50},
          {0x7C, 0x02, 0x88, 0x90},
          {0x7D, 0x02, 0x91, 0x81},
          {0x7E, 0x03, 0x04, 0x41, 0x42}}},
        {0x02, {0x01, 0x81}, {channel}},
        {0x01, {0x02, 0x80, 0x01}, {{0x1E, 0x02, 0x80, 0x88}, {0x34, 0x01, 0x01}}},
        {0x07,
         {0x02, 0x80, 0x01},
         {{0x29, 0x05, 0x18, 0x01, 0x02, 0x03, 0x04},
          {0x2C, 0x02, 0x31, 0x32},
          {0x27, 0x01, 0x80}}},
        {0x45, {0x02, 0x12, 0x34}, {cause, {0x1C, 0x06, 0x91, 0xA1, 0x03, 0x02, 0x01, 0x05}}},
        {0x4D, {0x02, 0x92, 0x34}, {cause, {0x74, 0x03, 0x01, 0x80, 0x39}}},
        {0x5A, {0x01, 0x05}, {cause, {0x20, 0x02, 0x00, 0x00}, {0x78, 0x02, 0xA1, 0x31}}},
        {0x7D,
         {0x01, 0x85},
         {{0x08, 0x03, 0x80, 0x9E, 0x0C},
          {0x14, 0x01, 0x0A},
          {0x10, 0x02, 0x01, 0x02},
          {0x40, 0x04, 0x80, 0x80, 0x80, 0x80},
          {0x42, 0x02, 0x01, 0x82},
          {0x43, 0x02, 0x01, 0x82},
          {0x44, 0x01, 0x80},
          {0x45, 0x01, 0x82},
          {0x46, 0x01, 0x82},
          {0x47, 0x02, 0x81, 0x31},
          {0x4A, 0x01, 0x81},
          {0x79, 0x01, 0x87},
          {0x00, 0x02, 0x81, 0x05},
          {0x7F, 0x02, 0x01, 0x02}}},
    };
}

// The decoder's view of one frame: type, call reference value and flag, IE identifiers.
struct View {
    // Decimal text of the type, "5" for SETUP; empty when none was found.
    std::string type;
    unsigned reference = 0;
    // True for "called", that is, when the top bit of the reference was set.
    bool flag = false;
    std::vector<std::string> ies;
};

View decoded_view(std::string const& text) {
    // Looked up with at(), so a message name not listed here throws and fails the test.
    static std::map<std::string, unsigned> const types{{"SETUP", 0x05},
                                                       {"CALL PROCEEDING", 0x02},
                                                       {"ALERTING", 0x01},
                                                       {"CONNECT", 0x07},
                                                       {"DISCONNECT", 0x45},
                                                       {"RELEASE", 0x4D},
                                                       {"RELEASE COMPLETE", 0x5A},
                                                       {"STATUS", 0x7D}};
    // The keys are the decoder's headings letter for letter. A heading that changes drops out of
    // the View and shows up as a difference from tshark's identifiers.
    static std::map<std::string, unsigned> const ids{
        {"Segmented message", 0x00},
        {"Bearer capability", 0x04},
        {"Cause", 0x08},
        {"Call identity", 0x10},
        {"Call state", 0x14},
        {"Channel identification", 0x18},
        {"Facility", 0x1c},
        {"Progress indicator", 0x1e},
        {"Network-specific facilities", 0x20},
        {"Notification indicator", 0x27},
        {"Display", 0x28},
        {"Date/Time", 0x29},
        {"Keypad facility", 0x2c},
        {"Signal", 0x34},
        {"Information rate", 0x40},
        {"End-to-end delay", 0x42},
        {"Transit delay selection and indication", 0x43},
        {"Packet layer binary parameters", 0x44},
        {"Packet layer window size", 0x45},
        {"Packet size", 0x46},
        {"Closed user group", 0x47},
        {"Reverse charge indication", 0x4a},
        {"Calling party number", 0x6c},
        {"Calling party subaddress", 0x6d},
        {"Called party number", 0x70},
        {"Called party subaddress", 0x71},
        {"Redirecting number", 0x74},
        {"Transit network selection", 0x78},
        {"Restart indicator", 0x79},
        {"Low layer compatibility", 0x7c},
        {"High layer compatibility", 0x7d},
        {"User-user", 0x7e},
        {"Escape for extension", 0x7f}};
    View v;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("callref ", 0) == 0) {
            // From "callref 1 caller size 8 message type SETUP" the words after the prefix give
            // reference 1 and the flag word "caller".
            std::istringstream words(line.substr(8));
            std::string flag;
            words >> v.reference >> flag;
            v.flag = flag == "called";
            // The name runs to the end of the line because it may hold a space, as RELEASE
            // COMPLETE does; 13 is the length of the text searched for.
            auto at = line.find("message type ");
            if (at != std::string::npos)
                v.type = std::to_string(types.at(line.substr(at + 13)));
        } else if (line.size() > 2 && line[2] != ' ' && line.rfind("  ", 0) == 0) {
            // Headings are indented by exactly two spaces, details by more. Lines such as "  cause
            // value 10 : ..." share that indent without being headings, so a name outside the
            // table is passed over.
            auto id = ids.find(line.substr(2));
            if (id != ids.end())
                v.ies.push_back(std::to_string(id->second));
        }
    }
    return v;
}

// Turns octets written with colons, 12:34, into 1234, which the caller reads as hex, 4660.
std::string hex_digits(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

TEST(Q931Decoder, AgreesWithTshark) {
    if (!LapdCapture::have_tshark())
        GTEST_SKIP() << "tshark is not installed";
    LapdCapture capture;
    std::vector<View> views;
    for (Message const& m : corpus()) {
        Bytes message{0x08};
        message.insert(message.end(), m.reference.begin(), m.reference.end());
        message.push_back(m.type);
        for (Bytes const& ie : m.ies)
            message.insert(message.end(), ie.begin(), ie.end());
        Bytes frame = iframe(message);
        capture.add(frame);
        // Kept in the order in which the frames enter the capture, because the two lists are
        // matched by index below.
        views.push_back(decoded_view(decode(frame)));
    }
    // tshark names most IEs as Q.931's, those it shares with Q.932 as Q.932's.
    std::vector<LapdCapture::Fields> frames =
        capture.fields_in_order({"q931.message_type", "q931.call_ref", "q931.call_ref_flag",
                                 "q931.information_element", "q932.ie.type"});
    // Fatal on a mismatch, since the loop indexes views by the number of frames.
    ASSERT_EQ(views.size(), frames.size());
    std::size_t ies = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        View shark;
        for (auto const& [name, value] : frames[i]) {
            // Base 0 accepts 0x05 as well as 5, and to_string then gives the decimal form
            // decoded_view() uses. IE identifiers from either protocol's field join one list in
            // order of appearance, so their sequence is compared too.
            if (name == "q931.message_type")
                shark.type = std::to_string(std::stoul(value, nullptr, 0));
            else if (name == "q931.call_ref") // the value octets with the flag bit cleared
                shark.reference = static_cast<unsigned>(std::stoul(hex_digits(value), nullptr, 16));
            else if (name == "q931.call_ref_flag")
                shark.flag = value == "1" || value == "True";
            else
                shark.ies.push_back(std::to_string(std::stoul(value, nullptr, 0)));
        }
        View const& v = views[i];
        EXPECT_EQ(shark.type, v.type) << i;
        EXPECT_EQ(shark.reference, v.reference) << i;
        EXPECT_EQ(shark.flag, v.flag) << i;
        EXPECT_EQ(shark.ies, v.ies) << i;
        ies += v.ies.size();
    }
    // Two empty lists would compare equal above; this floor makes sure that IEs were really
    // compared. The corpus holds 38.
    EXPECT_GE(ies, 33u);
}

} // namespace
