// The accessors of the generated classes.

#include "messages/lgcp/LGCP.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageAccessors, NewMessageHasNoSeqNoSlotAndNoPdu) {
    LGCP::Message message;
    EXPECT_FALSE(message.seq_isPresent());
    EXPECT_FALSE(message.slot_isPresent());
    // -1 is the selection of a CHOICE in which nothing has been chosen yet.
    EXPECT_EQ(-1, message.get_pdu().currentSelection());
}

TEST(MessageAccessors, OmittedFieldKeepsItsValueUntilSetAgain) {
    LGCP::Message message;
    message.set_seq(5);
    // Omitting only drops the presence mark and leaves the 5 stored. Code that reads a field
    // without asking seq_isPresent() can therefore see an old value.
    message.omit_seq();
    EXPECT_FALSE(message.seq_isPresent());
    EXPECT_EQ(5, message.get_seq().getValue());
    message.set_seq(7);
    EXPECT_TRUE(message.seq_isPresent());
    EXPECT_EQ(7, message.get_seq().getValue());
}

TEST(MessageAccessors, FieldNeverPresentReadsAsInitialValue) {
    LGCP::MixerInParams params;
    ASSERT_FALSE(params.rtp_isPresent());
    // Reading an absent field gives an initial value of the right type, so getters can be chained
    // without checking each level. The last check of the test makes sure that such a read does not
    // mark the field as present.
    TERM::RtpParams const& rtp = params.get_rtp();
    EXPECT_EQ(&TERM::RtpParams::theInfo, rtp.info());
    EXPECT_FALSE(rtp.shost_isPresent());
    EXPECT_EQ("", rtp.get_dhost().get_iaddr());
    EXPECT_EQ(-1, params.get_summator().currentSelection());
    EXPECT_FALSE(params.rtp_isPresent());
}

TEST(MessageAccessors, AlternativeNotSelectedReadsAsInitialValue) {
    LGCP::PDU pdu;
    // The PDU holds a response, yet get_command() must not reinterpret it as a command: it gives
    // an empty Command, and the read of the signal below goes through four levels in the same way.
    pdu.select_response().select_success();
    LGCP::Command const& command = pdu.get_command();
    EXPECT_EQ(&LGCP::Command::theInfo, command.info());
    EXPECT_EQ(-1, command.currentSelection());
    EXPECT_EQ(0u, pdu.get_signal().get_tonec().get_event().get_dtmf().getValue());

    LGCP::Signal signal;
    EXPECT_EQ(0, signal.get_abort().getValue());
    EXPECT_EQ("", signal.get_number());
}

TEST(MessageAccessors, ChangeableAlternativeIsNeverAnotherAlternative) {
    MON::Command command(MON::Command::ping::id_, ASN1::Null());
    // Unlike the get_ accessors, ref_ gives something that can be changed, so it has to switch the
    // selection. The ping is given up for an empty snmp_set, and what is pushed through the
    // reference is seen by get_snmp_set().
    MON::SnmpSetCommands& commands = command.ref_snmp_set();
    EXPECT_TRUE(command.snmp_set_isSelected());
    EXPECT_TRUE(commands.get_commands().empty());
    commands.ref_commands().push_back(MON::SnmpSetCommand());
    EXPECT_EQ(1u, command.get_snmp_set().get_commands().size());
}

TEST(MessageAccessors, SelectingAgainReplacesTheValue) {
    LGCP::Signal signal;
    signal.select_tonec().set_timestamp(9);
    EXPECT_EQ(9, signal.get_tonec().get_timestamp().getValue());
    // Selecting the alternative that is already selected still starts a new value, so the
    // timestamp falls from 9 to 0. To set several fields, keep the reference from one select call.
    signal.select_tonec();
    EXPECT_EQ(0, signal.get_tonec().get_timestamp().getValue());
    EXPECT_FALSE(signal.get_tonec().get_event().dtmf_isSelected());
}

TEST(MessageAccessors, ChoiceAndListHoldCopies) {
    LGCP::TonecEvent event;
    event.set_timestamp(1);
    LGCP::Signal signal(LGCP::Signal::tonec::id_, event);
    ASN1::SEQUENCE_OF<LGCP::TonecEvent> list;
    list.push_back(event);
    // Changing the source after it was stored shows whether the choice and the list share it; both
    // must still read 1.
    event.set_timestamp(2);
    EXPECT_TRUE(signal.tonec_isSelected());
    EXPECT_EQ(1, signal.get_tonec().get_timestamp().getValue());
    EXPECT_EQ(1, list[0].get_timestamp().getValue());
}

TEST(MessageAccessors, ErasingFirstOfThreeLeavesTheOthersInOrder) {
    LGCP::TranslateDtmfParams params;
    for (int freq : {697, 770, 852}) {
        LGCP::DualTone tone;
        tone.set_freq1(freq);
        // Calling set_digits() again returns the same list with its content kept, which is why the
        // three tones add up instead of replacing each other.
        params.set_digits().push_back(tone);
    }
    auto& digits = params.set_digits();
    // erase() returns the position after the removed element. With 697 gone, that is 770, and 852
    // moves to index 1.
    auto next = digits.erase(digits.begin());
    ASSERT_EQ(2u, digits.size());
    EXPECT_EQ(770, next->get_freq1().getValue());
    EXPECT_EQ(852, digits[1].get_freq1().getValue());
}

TEST(MessageAccessors, IdentifierTellsSharedTypesApart) {
    TERM::RadioCommandGWSetFlags flags;
    flags.set_flags().set_ptt(true);
    // The type of the value does not settle which alternative is meant, so the identifier does: a
    // RadioCommandGWSetFlags value ends up under gw_set_pwr here, not under gw_set_flags.
    TERM::RadioModifierParams params(TERM::RadioModifierParams::gw_set_pwr::id_, flags);
    EXPECT_EQ(5, params.currentSelection());
    EXPECT_TRUE(params.gw_set_pwr_isSelected());
    EXPECT_FALSE(params.gw_set_flags_isSelected());
    EXPECT_TRUE(params.get_gw_set_pwr().get_flags().get_ptt());
}

TEST(MessageAccessors, ExtensionAdditionsUseTheirOwnPresenceIds) {
    TERM::TermParams params;
    params.set_traceLevel(3);
    EXPECT_TRUE(params.traceLevel_isPresent());
    // The extension map is only as long as the additions set so far require: one entry for
    // traceLevel, then thirteen once radio_command is set. Omitting the earlier addition must not
    // disturb the later one.
    EXPECT_EQ(1u, params.extensionMap().size());
    params.set_radio_command().select_selcal_evt().set_in_progress(true);
    EXPECT_EQ(13u, params.extensionMap().size());
    params.omit_traceLevel();
    EXPECT_FALSE(params.traceLevel_isPresent());
    EXPECT_TRUE(params.radio_command_isPresent());
    EXPECT_FALSE(params.type_isPresent());

    TERM::ISDN_NumberType number;
    // screeningInd is an extension addition, so its presence is kept at index 0 of the extension
    // map and the map of optional fields stays empty.
    number.set_screeningInd(TERM::ISDN_NumberType_screeningInd::network);
    EXPECT_EQ(0u, number.optionalMap().size());
    EXPECT_TRUE(number.extensionMap()[0]);
    EXPECT_TRUE(number.get_screeningInd().is_network());
}

TEST(MessageAccessors, CopiesAreDeep) {
    VESKGW::ProtoVeskPacket packet;
    packet.set_msgID(VESKGW::ProtoVeskMsgID::dli_set_id);
    packet.set_payload().select_dli_set_id().set_id(4);
    VESKGW::ProtoVeskPackets packets;
    packets.set_packets().push_back(packet);

    VESKGW::ProtoVeskPackets copy(packets);
    // The change is made three levels down, in the packet list of the copy. If any level were
    // shared, the original would read 5 instead of 4.
    copy.set_packets()[0].set_payload().select_dli_set_id().set_id(5);
    EXPECT_EQ(4, packets.get_packets()[0].get_payload().get_dli_set_id().get_id().getValue());
    EXPECT_FALSE(copy == packets);
    copy = packets;
    EXPECT_TRUE(copy == packets);
}

TEST(MessageAccessors, EnumerationsConvertToTheirNamedNumbers) {
    // An enumeration that was never assigned holds a named value here, unknown.
    LGCP::POWERStatus power;
    EXPECT_TRUE(power.is_unknown());
    power = LGCP::POWERStatus::both;
    EXPECT_TRUE(power.is_both());
    EXPECT_EQ(LGCP::POWERStatus::both, LGCP::POWERStatus::NamedNumber(power));

    LGCP::ControllerInfo info;
    info.set_status(HSP::ControllerStatus(HSP::ControllerStatus::notrun));
    EXPECT_EQ(5, info.get_status().asInt());

    // min and rtx1 are two names for the same number, so a value made from one answers to the
    // other.
    VESKGW::ProtoVeskAnalogGainIDV1 gain(VESKGW::ProtoVeskAnalogGainIDV1::min);
    EXPECT_TRUE(gain.is_rtx1());
    EXPECT_TRUE(VESKGW::ProtoVeskAddress(VESKGW::ProtoVeskAddress::ali).is_ali());
}

TEST(MessageAccessors, SizedTextIsItsOwnType) {
    TERM::RtpParams params;
    params.set_dname("gateway");
    EXPECT_TRUE(params.dname_isPresent());
    // The text carries the type information of its own field type, and still compares directly
    // with ordinary text.
    EXPECT_EQ(&TERM::RtpParams::dname::value_type::theInfo, params.get_dname().info());
    EXPECT_EQ("gateway", params.get_dname());
}

} // namespace
