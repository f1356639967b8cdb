// The message modules in the packed encoding: the codes their users rely on, the values
// that cannot be coded, and round trips of every alternative.

#include "messages/TypeCatalog.h"
#include "tests/messages/ValueFiller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Messages::Testing::decode;
using Messages::Testing::encode;
using Messages::Testing::hex;
using Messages::Testing::ValueFiller;

using Builder = std::function<std::unique_ptr<ASN1::AbstractData>()>;

// Encodes the value into `octets` and decodes them into a new value of its type, which
// must equal it.
void expectRoundTrip(ASN1::AbstractData const& value, std::vector<char>& octets) {
    // A failed ASSERT only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The octets are handed back so that a caller can
    // also compare the code itself.
    ASSERT_TRUE(encode(value, octets));
    // The new value is made from the type information of the original, so the function works for
    // any message type without knowing it at compile time.
    std::unique_ptr<ASN1::AbstractData> decoded(ASN1::AbstractData::create(value.info()));
    ASSERT_TRUE(decode(octets, *decoded)) << hex(octets);
    EXPECT_TRUE(*decoded == value) << hex(octets);
}

// Puts off making the value until the returned function is called, so the tables below hold only
// functions, and each call gives a fresh value. T must be named at the call, because it cannot be
// deduced from a lambda; it also fixes the type behind auto& in the setups.
template <class T>
Builder build(std::function<void(T&)> setup) {
    return [setup] {
        auto value = std::make_unique<T>();
        setup(*value);
        return value;
    };
}

// The code is compared as text, so it has to be written just as hex() prints it: two upper-case
// digits for each octet with one space between them.
struct CodeCase {
    char const* what;
    Builder value;
    char const* code;
};

// The smallest control message that can be encoded: both optional fields are absent, but a PDU has
// to be selected.
LGCP::Message pingMessage() {
    LGCP::Message message;
    message.set_pdu().select_command().select_ping();
    return message;
}

// Each entry pins down the exact octets, which a round trip alone cannot do, since an encoder and
// decoder that err in the same way would still agree. A short example is the controller status
// notrun: its number 5 takes three bits, 101, and is filled up with zeros to A0.
CodeCase const codeCases[] = {
    {"message without seq and slot", build<LGCP::Message>([](auto& m) { m = pingMessage(); }),
     "06 00"},
    {"answer with seq, slot and cause", build<LGCP::Message>([](auto& m) {
         // The top two bits of C0 say that seq and slot are present. 01 07 is the length and value
         // of seq, 00 03 is the slot, and 63 packs response, error and the cause into one octet.
         m.set_seq(7);
         m.set_slot(3);
         m.set_pdu().select_response().select_error(LGCP::ErrorCause::slotNotExists);
     }),
     "C0 01 07 00 03 63"},
    {"highest slot", build<LGCP::Message>([](auto& m) {
         // The slot always takes two octets here: 1023 becomes 03 FF. In the leading 40 only the
         // second presence bit is set, because seq is absent. One more, 1024, is among the
         // failures below.
         m.set_slot(1023);
         m.set_pdu().select_response().select_success();
     }),
     "40 03 FF 40"},
    {"tone generator done as extension alternative", build<LGCP::Message>([](auto& m) {
         // An alternative added after the extension marker is wrapped so that older decoders can
         // skip it: 80 marks the first such alternative, 01 is the length of its content and 00
         // the content.
         m.set_pdu().select_signal().select_tonec().set_event().select_dtmfDone();
     }),
     "20 40 01 00 80 01 00"},
    {"delays without either field", build<LGCP::Delays>([](auto&) {}), "00"},
    {"radio status ed-137",
     build<TERM::RtpRadioRequest>([](auto& r) { r.set_status().select_ed_137(); }), "01"},
    {"rtp parameters with payload and host only", build<TERM::RtpParams>([](auto& p) {
         // 07 counts the seven characters of the address, 31 to 34 are its text, and 13 8C is port
         // 5004.
         p.set_payload(TERM::Payload::ptG729);
         p.set_dhost().set_iaddr("1.2.3.4");
         p.set_dhost().set_port(5004);
     }),
     "00 06 07 31 2E 32 2E 33 2E 34 13 8C"},
    {"empty termination parameters", build<TERM::TermParams>([](auto&) {}), "00"},
    {"termination parameters with trace level only",
     build<TERM::TermParams>([](auto& p) { p.set_traceLevel(5); }), "80 02 02 01 05"},
    {"termination parameters with an addition set and omitted",
     build<TERM::TermParams>([](auto& p) {
         // An addition that was set and then omitted must leave no trace. The code is the 00 of
         // empty parameters, without the leading 80 that trace level brings in the case above.
         p.set_mute(true);
         p.omit_mute();
     }),
     "00"},
    {"empty mode variants", build<TERM::RequestMode>([](auto& r) { r.select_variants(); }),
     "00 00"},
    {"phone recorder with priority only", build<TERM::ED137PhoneRecorderParams>([](auto& p) {
         p.set_priority(TERM::ED137CallPriority::urgent);
     }),
     "20 40"},
    {"recorder with mandatory enumerations only", build<TERM::RecorderParams>([](auto&) {}),
     "00 00"},
    {"outgoing reference 4095 and query", build<TERM::TermPDU>([](auto& p) {
         // 4095 is the highest reference and is coded as 0F FF; 4096 is refused in the failure
         // table.
         p.set_ref().select_outgoing(4095);
         p.set_pdu().select_command().select_query();
     }),
     "80 0F FF 08"},
    {"root alternative resource-status",
     build<ACP::AcpCommand>([](auto& c) { c.select_resource_status(); }), "50 00 00"},
    {"extension alternative link-activate",
     build<ACP::AcpCommand>([](auto& c) { c.select_link_activate(); }), "86 04 00 00 01 00"},
    {"extension alternative notification",
     build<ACP::AcpResponse>([](auto& r) { r.select_notification(); }), "86 03 00 01 00"},
    {"standby command by value",
     build<HSP::StandbyCommand>([](auto& c) { c = HSP::StandbyCommand::standby; }), "20"},
    {"controller status notrun",
     build<HSP::ControllerStatus>([](auto& s) { s = HSP::ControllerStatus::notrun; }), "A0"},
    {"media signal without index",
     build<MEDIA::MediaSignal>([](auto& s) { s.select_abort(MEDIA::MediaError::timeout); }), "30"},
    {"ping to an agent",
     build<MON::Message>([](auto& m) { m.set_pdu().select_command().select_ping(); }), "18"},
    {"trap receiver without port", build<MON::SnmpTrapsink>([](auto& t) { t.set_host("h"); }),
     "00 01 68"},
    {"first radio payload",
     build<VESKGW::ProtoVeskPacketPayload>([](auto& p) { p.select_gw_get_id(); }), "00"},
    {"gateway radio state value 14",
     build<VESKGW::ProtoVeskGwRadioState>([](auto& s) { s.set_selCh(); }), "70"},
    {"gateway channel selection", build<VESKGW::ProtoVeskPacketPayloadGWRadCommand>([](auto& c) {
         // Command and payload are set separately. The code ends in 01 01 01 03, which is
         // interface 1 and channel 3, each behind its own length.
         c.set_command(VESKGW::ProtoVeskGwRadioCommand::selCh);
         auto& selection = c.set_payload().select_selCh();
         selection.set_select_interface(1);
         selection.set_select_channel(3);
     }),
     "00 01 00 38 E0 01 01 01 03"},
    {"digital unit selection state",
     build<VESKGW::ProtoVeskPacketPayloadDigitalRadState>([](auto& s) {
         s.set_type(VESKGW::ProtoVeskDigitalRadioState::selCh);
         s.set_payload().select_selCh();
     }),
     "00 01 00 72 01 00 01 00"},
    {"analog unit state bits", build<VESKGW::ProtoVeskPacketPayloadAnalogRadState>([](auto& s) {
         s.set_channel(1);
         s.set_payload().select_stateBits();
     }),
     "00 01 01 00 00"},
    {"reboot", build<VESKGW::ProtoVeskPacketPayloadGWServiceCmd>([](auto& c) {
         c.set_command(VESKGW::ProtoVeskServiceCommand::reboot);
     }),
     "20"},
    {"echo estimate of line 2", build<VESKGW::ProtoVeskPacketPayloadGWGetInfo>([](auto& i) {
         i.set_request_code(VESKGW::ProtoVeskDigitalRequestInfo::infoRcEchoEstimate2WireLine2);
     }),
     "30"},
    {"acknowledgement command by value", build<VESKGW::ProtoVeskPacketP1ServerCommand>([](auto& c) {
         c = VESKGW::ProtoVeskPacketP1ServerCommand::p1_srv_ack;
     }),
     "00 20 01"},
};

TEST(MessageCoding, EncodesAsGivenAndDecodesBack) {
    for (auto const& c : codeCases) {
        SCOPED_TRACE(c.what);
        std::vector<char> octets;
        // A failed round trip ends the whole test, since the octets are then of no use, while a
        // wrong code below is only recorded and the next entry still runs.
        ASSERT_NO_FATAL_FAILURE(expectRoundTrip(*c.value(), octets));
        EXPECT_EQ(c.code, hex(octets));
    }
}

struct FailureCase {
    char const* what;
    Builder value;
};

// The setters take these values without complaint; the refusal comes from encode(). Most limits
// are tested one step outside, such as 1024 for a slot that may reach 1023. NamedNumber(n) forces
// in a number that has no name: enumerations without an extension marker refuse it, and -1 is
// refused even by one that is extensible.
FailureCase const failureCases[] = {
    {"slot above 1023", build<LGCP::Message>([](auto& m) {
         // Starts from a complete message so that the slot is the only possible reason for the
         // failure. A message without a PDU fails by itself, as the next entry shows.
         m = pingMessage();
         m.set_slot(1024);
     })},
    {"message without pdu", build<LGCP::Message>([](auto&) {})},
    {"digit above 127", build<LGCP::TonecCode>([](auto& c) { c.select_dtmf(128); })},
    {"trunk above 255", build<LGCP::TrunkParams>([](auto& t) { t.set_trunk(256); })},
    {"timeslot above 31", build<LGCP::TrunkParams>([](auto& t) { t.set_timeslot(32); })},
    {"standby not in use", build<TERM::RtpRadioRequest>([](auto& r) {
         // The enumeration has this value, but the field does not allow it, so having a name is
         // not enough to be encodable.
         r.set_status().select_vesk().set_standby_state_receiver(TERM::RadioStandby::not_use);
     })},
    {"selective call above 3", build<TERM::RadioFlags>([](auto& f) { f.set_selcall(4); })},
    {"link index above 511", build<TERM::RadioFlags>([](auto& f) { f.set_li(512); })},
    {"empty destination name", build<TERM::RtpParams>([](auto& p) { p.set_dname(""); })},
    {"destination name of 65 characters",
     build<TERM::RtpParams>([](auto& p) { p.set_dname(std::string(65, 'a')); })},
    {"port above 65535", build<TERM::HostAddress>([](auto& h) { h.set_port(65536); })},
    {"payload above its names",
     build<TERM::RtpParams>([](auto& p) { p.set_payload(TERM::Payload::NamedNumber(14)); })},
    {"trunk state 7",
     build<ACP::TrunkStatus>([](auto& s) { s.set_state(ACP::TrunkState::NamedNumber(7)); })},
    {"controller status 6",
     build<HSP::ControllerStatus>([](auto& s) { s = HSP::ControllerStatus::NamedNumber(6); })},
    {"negative extensible enumeration",
     build<HSP::StandbyState>([](auto& s) { s = HSP::StandbyState::NamedNumber(-1); })},
    {"signal quality below -128", build<TERM::ED137RadioRecorderParams>([](auto& p) {
         // The setter takes an unsigned number, so with a 32-bit int -129 is passed as 4294967167.
         // The encoder must still see it as lying below -128, a bound that passes in the round
         // trip table.
         p.set_bss_quality(static_cast<unsigned>(-129));
     })},
    {"reference above 4095", build<TERM::TermReference>([](auto& r) { r.select_incoming(4096); })},
    {"context reference above 2047", build<TERM::TermInformation>([](auto& i) {
         // A state has to be selected, or its absence could make the encoding fail before the
         // reference is looked at.
         i.set_state().select_inactive();
         i.set_cref(2048);
     })},
    {"packet without payload", build<VESKGW::ProtoVeskPacket>([](auto&) {})},
    {"information without data", build<VESKGW::ProtoVeskPacketPayloadDigitalSetInfo>([](auto&) {})},
};

TEST(MessageCoding, ValuesOutsideTheirTypesCannotBeEncoded) {
    for (auto const& c : failureCases) {
        std::vector<char> octets;
        EXPECT_FALSE(encode(*c.value(), octets)) << c.what;
    }
}

// Has no code column, because only equality after decoding is asked for, not particular octets.
struct RoundTripCase {
    char const* what;
    Builder value;
};

// Values at the inner edge of their ranges, the counterpart of the failures above. Extensible
// enumerations must carry numbers beyond their root, such as 17 for the standby state, even where
// no name is known, so that values from a newer peer survive.
RoundTripCase const roundTripCases[] = {
    {"cause above the root",
     build<LGCP::Response>([](auto& r) { r.select_error(LGCP::ErrorCause::NamedNumber(13)); })},
    {"trunk type above the root",
     build<ACP::TrunkType>([](auto& t) { t = ACP::TrunkType::NamedNumber(2); })},
    {"message id above the root", build<VESKGW::ProtoVeskMsgID>([](auto& m) {
         m = VESKGW::ProtoVeskMsgID::NamedNumber(13057);
     })},
    {"gain identifier 256", build<VESKGW::ProtoVeskAnalogGainIDV1>([](auto& g) {
         g = VESKGW::ProtoVeskAnalogGainIDV1::NamedNumber(256);
     })},
    {"call priority 5",
     build<TERM::ED137CallPriority>([](auto& p) { p = TERM::ED137CallPriority::NamedNumber(5); })},
    {"standby state 17",
     build<HSP::StandbyState>([](auto& s) { s = HSP::StandbyState::NamedNumber(17); })},
    {"standby fields", build<TERM::RtpRadioRequest>([](auto& r) {
         // Both fields are set through one kept reference, because a second select_vesk() would
         // start a new value and lose the first field.
         auto& status = r.set_status().select_vesk();
         status.set_standby_state_channel(TERM::RadioStandby::standby);
         status.set_standby_state_receiver(TERM::RadioStandby::active);
     })},
    {"largest ssrc",
     build<TERM::RadioModifierAddr>([](auto& a) { a.set_session_ssrc(4294967295u); })},
    {"name of one character", build<TERM::RtpParams>([](auto& p) { p.set_dname("a"); })},
    {"name of 64 characters",
     build<TERM::RtpParams>([](auto& p) { p.set_dname(std::string(64, 'z')); })},
    {"empty argument list present", build<TERM::ModemParams>([](auto& p) { p.set_execargs(); })},
    {"signal quality bounds", build<TERM::ED137RadioRecorderParams>(
                                  [](auto& p) { p.set_bss_quality(static_cast<unsigned>(-128)); })},
    {"empty packet list", build<VESKGW::ProtoVeskPackets>([](auto&) {})},
    {"acknowledgement with the second optional field only",
     build<VESKGW::ProtoVeskPacketP1SrvAckPayload>([](auto& p) {
         // The omitted part still holds block size 512 in the original, while the decoded value
         // never received it. The two can only be equal if comparison passes over the content of
         // absent fields.
         p.set_p1_file_start().set_block_size(512);
         p.set_p1_file_load().set_block_number(9);
         p.omit_p1_file_start();
     })},
    {"unit state with detection flags",
     build<VESKGW::ProtoVeskPacketPayloadDigitalGgsState>([](auto& s) {
         s.set_error(96);
         s.set_detected_rx(true);
     })},
};

TEST(MessageCoding, EdgeValuesDecodeToEqualValues) {
    for (auto const& c : roundTripCases) {
        SCOPED_TRACE(c.what);
        std::vector<char> octets;
        ASSERT_NO_FATAL_FAILURE(expectRoundTrip(*c.value(), octets));
    }
}

TEST(MessageCoding, DecodedOmittedFieldsAreAbsent) {
    TERM::RtpParams params;
    params.set_payload(TERM::Payload::ptG711_Ulaw);
    std::vector<char> octets;
    ASSERT_TRUE(encode(params, octets));
    TERM::RtpParams decoded;
    ASSERT_TRUE(decode(octets, decoded));
    // Presence is asked by number here, so an optional field wrongly marked by the decoder is
    // caught without listing the names. radio is asked for separately.
    for (unsigned id = 0; id < 10; ++id)
        EXPECT_FALSE(decoded.hasOptionalField(id));
    EXPECT_FALSE(decoded.radio_isPresent());
    // An absent field stays readable after decoding too, and gives an empty choice.
    EXPECT_EQ(-1, decoded.get_radio().get_status().currentSelection());
    EXPECT_EQ(TERM::Payload::ptG711_Ulaw, TERM::Payload::NamedNumber(decoded.get_payload()));
}

TEST(MessageCoding, DecodedEnumerationsPrintByTheirNames) {
    TERM::RtpRadioRequest request;
    auto& status = request.set_status().select_vesk();
    status.set_standby_state_channel(TERM::RadioStandby::standby);
    status.set_standby_state_receiver(TERM::RadioStandby::active);
    std::vector<char> octets;
    ASSERT_TRUE(encode(request, octets));
    TERM::RtpRadioRequest decoded;
    ASSERT_TRUE(decode(octets, decoded));
    std::ostringstream text;
    // The request was decoded, while the other values are made on the spot. A default call
    // priority holds 0, which has no name and is printed as the number; this explains the "0"
    // between speak and non-urgent in the expected text.
    text << decoded << ' ' << HSP::StandbyState(HSP::StandbyState::speak) << ' '
         << TERM::ED137CallPriority() << ' '
         << TERM::ED137CallPriority(TERM::ED137CallPriority::non_urgent);
    // The comma belongs to the expected text, since another field follows this one inside the
    // braces.
    EXPECT_NE(std::string::npos, text.str().find("standby-state-channel standby,"));
    EXPECT_NE(std::string::npos, text.str().find("standby-state-receiver active"));
    EXPECT_NE(std::string::npos, text.str().find("} speak 0 non-urgent"));
}

// Every alternative of every CHOICE under a message type, alone and inside its message,
// with every optional part present.
void roundTripEveryAlternative(void const* root) {
    auto const choices = ValueFiller::choicesBelow(root);
    // With no choices found the loops would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(choices.empty());
    // Counts up over all values, so each one is filled differently, yet every run repeats the same
    // sequence and a failure can be reproduced.
    unsigned seed = 1;
    for (auto const* choice : choices) {
        for (unsigned index = 0; index < choice->numKnownChoices; ++index) {
            SCOPED_TRACE(std::string(choice->selectionNames[index]));
            // A choice is coded at the start of an octet when alone, but possibly in the middle of
            // one inside its message, so both positions are tried. The casts give the two pointers
            // one common type, which the braced list needs.
            for (void const* info : {static_cast<void const*>(choice), root}) {
                ValueFiller filler(seed++);
                // Optional parts must be present, or the forced choice might sit in a part that
                // was left out and never be reached.
                filler.setComplete(true);
                // Without this the filler would pick the alternative itself, and some might never
                // be tested.
                filler.force(choice, static_cast<int>(index));
                std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(info));
                filler.fill(*value);
                std::vector<char> octets;
                ASSERT_NO_FATAL_FAILURE(expectRoundTrip(*value, octets));
            }
        }
    }
}

TEST(MessageCoding, EveryControlMessageAlternativeRoundTrips) {
    roundTripEveryAlternative(&LGCP::Message::theInfo);
}

TEST(MessageCoding, EveryAgentMessageAlternativeRoundTrips) {
    roundTripEveryAlternative(&MON::Message::theInfo);
}

TEST(MessageCoding, EveryRadioPacketAlternativeRoundTrips) {
    roundTripEveryAlternative(&VESKGW::ProtoVeskPackets::theInfo);
}

// Complements the tests of single alternatives: nothing is forced here, so optional parts and
// alternatives come in mixed combinations. 200 seeds for each of the three roots make 600 values,
// and the seed fixes each of them.
TEST(MessageCoding, RandomMessagesRoundTrip) {
    for (void const* root : {static_cast<void const*>(&LGCP::Message::theInfo),
                             static_cast<void const*>(&MON::Message::theInfo),
                             static_cast<void const*>(&CCP::Message::theInfo)}) {
        for (unsigned seed = 0; seed < 200; ++seed) {
            ValueFiller filler(seed);
            std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(root));
            filler.fill(*value);
            std::vector<char> octets;
            ASSERT_NO_FATAL_FAILURE(expectRoundTrip(*value, octets));
        }
    }
}

} // namespace
