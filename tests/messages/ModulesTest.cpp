// The generated classes and descriptor tables of the message modules.

#include "messages/TypeCatalog.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

using Catalog = std::map<std::string, int>;

// Taking the pointer from create into a unique_ptr frees the value at the end of the caller's loop
// pass, also when a failed ASSERT leaves the test early.
std::unique_ptr<ASN1::AbstractData> make(void const* info) {
    return std::unique_ptr<ASN1::AbstractData>(ASN1::AbstractData::create(info));
}

TEST(MessageModules, EachModuleHasItsTypes) {
    Catalog counts;
    // A module's counter starts at zero on its first entry, so the map ends up with the modules
    // that occur in the catalog and no others.
    for (auto const& entry : Messages::typeCatalog)
        ++counts[entry.module];
    // Whole maps are compared, so a module that is missing or new fails the test just as a wrong
    // count does. The counts add up to 475 catalog entries.
    Catalog const expected = {{"LGCP", 104}, {"TERM", 136}, {"ACP", 42},
                              {"HSP", 21},   {"MON", 19},   {"MEDIA", 11},
                              {"BASE", 2},   {"CCP", 2},    {"VESKGW", 138}};
    EXPECT_EQ(expected, counts);
    EXPECT_EQ(33u, std::size(Messages::listCatalog));
}

TEST(MessageModules, IntegerRangesAreTheFourteenOfTheModules) {
    // Many descriptors may share a range; the set folds them into one pair. The lower limit is
    // signed because of -128, the upper unsigned because 4294967295 does not fit an int.
    std::set<std::pair<int, unsigned>> ranges;
    for (void const* info : Messages::rangeCatalog) {
        // The cast from void const* is unchecked, so rangeCatalog may list nothing but descriptors
        // with the layout of ConstrainedObject::InfoType.
        auto const* range = static_cast<ASN1::ConstrainedObject::InfoType const*>(info);
        EXPECT_EQ(ASN1::FixedConstraint, range->type);
        // 2 is the universal ASN.1 tag of INTEGER.
        EXPECT_EQ(2u, range->tag);
        ranges.emplace(range->lowerLimit, range->upperLimit);
    }
    std::set<std::pair<int, unsigned>> const expected = {
        {-128, 127}, {0, 3},    {0, 7},    {0, 15},   {0, 31},    {0, 127},         {0, 255},
        {0, 511},    {0, 1023}, {0, 2047}, {0, 4095}, {0, 65535}, {0, 4294967295u}, {1, 21}};
    EXPECT_EQ(expected, ranges);
}

// Values made from a descriptor are objects of the generated class of that descriptor,
// so every accessor sees its own type.
TEST(MessageModules, EveryDescriptorCreatesItsOwnType) {
    // The kind of each value is found by dynamic_cast and must agree with the universal tag: 16
    // for SEQUENCE, 10 for ENUMERATED, 22 for IA5String. A CHOICE has no tag of its own and
    // reports 0. A value of another kind falls into the last branch and fails there unless its tag
    // is 22.
    for (auto const& entry : Messages::typeCatalog) {
        // Names the catalog entry in a failure message, which would otherwise give just the line
        // inside the loop.
        SCOPED_TRACE(std::string(entry.module) + "::" + entry.name);
        auto value = make(entry.info);
        ASSERT_NE(nullptr, value);
        // Descriptors are compared by address: an equal copy would not do.
        EXPECT_EQ(entry.info, value->info());
        unsigned const tag = value->getTag();
        if (dynamic_cast<ASN1::SEQUENCE*>(value.get()))
            EXPECT_EQ(16u, tag);
        else if (dynamic_cast<ASN1::CHOICE*>(value.get()))
            EXPECT_EQ(0u, tag);
        else if (dynamic_cast<ASN1::ENUMERATED*>(value.get()))
            EXPECT_EQ(10u, tag);
        else
            EXPECT_EQ(22u, tag); // the sized text
    }
}

TEST(MessageModules, ListDescriptorsAreCompleteBeforeFirstUse) {
    for (void const* info : Messages::listCatalog) {
        auto const* list = static_cast<ASN1::SEQUENCE_OF_Base::InfoType const*>(info);
        // The descriptor's fields are read before this loop makes a value from it, so one that is
        // filled in by the first creation would show up here.
        ASSERT_NE(nullptr, list->create);
        // 16 is the tag of SEQUENCE OF, 17 that of SET OF.
        EXPECT_TRUE(list->tag == 16 || list->tag == 17);
        EXPECT_EQ(ASN1::Unconstrained, list->type);
        // A list without a size constraint still carries limits, the full range from 0 to
        // 4294967295.
        EXPECT_EQ(0, list->lowerLimit);
        EXPECT_EQ(4294967295u, list->upperLimit);
        ASSERT_NE(nullptr, list->elementInfo);
        auto value = make(info);
        auto* typed = dynamic_cast<ASN1::SEQUENCE_OF_Base*>(value.get());
        ASSERT_NE(nullptr, typed);
        EXPECT_TRUE(typed->empty());
        // createElement does not add the element to the list, so the test owns it and must free
        // it.
        std::unique_ptr<ASN1::AbstractData> element(typed->createElement());
        ASSERT_NE(nullptr, element);
        EXPECT_EQ(list->elementInfo, element->info());
    }
}

TEST(MessageModules, SizedTextHasTheIA5Alphabet) {
    auto const& info = TERM::RtpParams::dname::value_type::theInfo;
    EXPECT_EQ(ASN1::IA5StringSet, info.characterSet);
    EXPECT_EQ(128u, info.characterSetSize);
    EXPECT_EQ(ASN1::FixedConstraint, info.type);
    EXPECT_EQ(1, info.lowerLimit);
    EXPECT_EQ(64u, info.upperLimit);
    // An alphabet of 128 characters needs 7 bits for each; the aligned variant of the packed
    // encoding rounds that up to a power of two, 8.
    EXPECT_EQ(7u, info.canonicalSetBits);
    EXPECT_EQ(7u, info.unalignedBits);
    EXPECT_EQ(8u, info.alignedBits);
}

TEST(MessageModules, SequenceDescriptorsCountFieldsAndPresenceIds) {
    auto const& message = LGCP::Message::theInfo;
    EXPECT_FALSE(message.extendable);
    EXPECT_EQ(3u, message.numFields);
    EXPECT_EQ(2u, message.numOptional);
    // A field id is the field's position among the optional ones, and -1 marks a mandatory field.
    // Here two optional fields take the ids 0 and 1 and the third field is mandatory.
    EXPECT_EQ(0, message.fieldIds[0]);
    EXPECT_EQ(1, message.fieldIds[1]);
    EXPECT_EQ(-1, message.fieldIds[2]);
    EXPECT_STREQ("slot", message.fieldNames[1]);
    EXPECT_EQ(nullptr, message.mandatoryExtensions);
    EXPECT_EQ(nullptr, message.tags);

    auto const& params = TERM::TermParams::theInfo;
    EXPECT_TRUE(params.extendable);
    // Names of extension additions follow those of the root fields: 6 + 13 gives 19 names, so
    // index 18 is the last one.
    EXPECT_EQ(6u, params.numFields);
    EXPECT_EQ(13u, params.knownExtensions);
    EXPECT_EQ(6u, params.numOptional);
    EXPECT_STREQ("radio-command", params.fieldNames[18]);

    auto const& tonec = LGCP::TonecCode::theInfo;
    EXPECT_TRUE(tonec.extendable);
    // numKnownChoices includes the extension alternatives. With 6 in the root and 7 known, index 5
    // is the last root alternative and index 6 the single addition.
    EXPECT_EQ(6u, tonec.numChoices);
    EXPECT_EQ(7u, tonec.numKnownChoices);
    EXPECT_STREQ("tone-presence", tonec.selectionNames[5]);
    EXPECT_EQ(nullptr, tonec.tags);
}

struct NameTableCase {
    ASN1::ENUMERATED::InfoType const* info;
    // Entries as they stand in the table, with "=value" where a value is written out.
    std::vector<std::string> names;
    // The largest value, which need not be the last one: the gain table below ends with "max=12",
    // yet its maximum is 255.
    int maximum;
    bool extendable;
};

TEST(MessageModules, NameTablesKeepDeclarationOrderAndWrittenValues) {
    NameTableCase const cases[] = {
        {&TERM::RadioStandby::theInfo, {"not-use=-1", "active", "standby"}, 1, false},
        {&HSP::StandbyState::theInfo,
         {"initial", "learn", "listen", "speak=4", "standby=8", "active=16"},
         16,
         true},
        {&HSP::StandbyCommand::theInfo, {"none", "standby=8", "active=16"}, 16, true},
        {&TERM::ED137CallPriority::theInfo,
         {"emergency=1", "urgent", "normal", "non-urgent"},
         4,
         true},
        {&VESKGW::ProtoVeskAnalogGainIDV2::theInfo,
         {"rdoc1=11", "rdoc2", "fake=255", "min=11", "max=12"},
         255,
         true},
        {&LGCP::IsdnLinkStatus::theInfo, {"normal", "congested"}, 1, false},
        {&VESKGW::ProtoVeskGwRadioState::theInfo, {"selCh=14"}, 14, true},
    };
    for (auto const& c : cases) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            names.emplace_back(c.info->names[i]);
        EXPECT_EQ(c.names, names);
        EXPECT_EQ(c.maximum, c.info->maximum);
        EXPECT_EQ(c.extendable, c.info->extendable);
    }
    EXPECT_EQ(13056, VESKGW::ProtoVeskMsgID::theInfo.maximum);
    EXPECT_STREQ("gw-get-id=4097", VESKGW::ProtoVeskMsgID_enum_names__[0]);
    EXPECT_STREQ("invalidParams", LGCP::ErrorCause_enum_names__[0]);
    EXPECT_EQ(12, LGCP::ErrorCause::theInfo.maximum);
}

TEST(MessageModules, NamedNumbersCountOnFromTheNameBefore) {
    // A name without a written value is one more than the name before it: rdoc1=11 makes rdoc2 12,
    // and not_use=-1 makes active 0 and standby 1. The pairs hold ints so that enumerators of
    // different types fit one table.
    std::pair<int, int> const cases[] = {
        {TERM::RadioStandby::not_use, -1},
        {TERM::RadioStandby::active, 0},
        {TERM::RadioStandby::standby, 1},
        {TERM::ED137CallPriority::non_urgent, 4},
        {HSP::StandbyState::listen, 2},
        {VESKGW::ProtoVeskAnalogGainIDV1::min, 0},
        {VESKGW::ProtoVeskAnalogGainIDV1::max, 10},
        {VESKGW::ProtoVeskAnalogGainIDV1::mux, 11},
        {VESKGW::ProtoVeskAnalogGainIDV1::spi, 12},
        {VESKGW::ProtoVeskAnalogGainIDV2::rdoc2, 12},
        {VESKGW::ProtoVeskAnalogGainV1::size, 22},
        {VESKGW::ProtoVeskCountersNSizes::digital2WireLineCount, 2},
        {VESKGW::ProtoVeskMsgID::ali_server_p1, 13056},
        {VESKGW::ProtoVeskPacketP1ServerCommand::p1_srv_ack, 8193},
        {LGCP::ErrorCause::destroyInProgress, 12},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.second, c.first);
}

} // namespace
