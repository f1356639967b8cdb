/*
 * Drives the library's two visitor interfaces with recorders that append a word for each hook,
 * then compares the whole text, so both the choice and the order of the hooks are checked. The
 * mutable walk is steered by integer codes that the hooks return, and the read-only walk by plain
 * booleans. The remaining tests check how encode and decode pick an encoding rule from the
 * environment and which environment the decoder passes on.
 */
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using Asn1Test::bytes;

// Records the SEQUENCE hooks of the mutable walk and answers them as told.
struct RecordingVisitor : ASN1::Visitor {
    // The three codes start at CONTINUE, so a test that leaves them alone gets the complete walk.
    int preRoots = CONTINUE;
    int preExtensions = CONTINUE;
    int known = CONTINUE;
    std::string calls;

    bool do_visit(ASN1::Null&) override { return true; }
    bool do_visit(ASN1::BOOLEAN&) override { return true; }
    // Recorded, unlike the other value types, to show which overload a class derived from INTEGER
    // ends up in.
    bool do_visit(ASN1::INTEGER&) override {
        calls += "int ";
        return true;
    }
    bool do_visit(ASN1::ENUMERATED&) override { return true; }
    bool do_visit(ASN1::OBJECT_IDENTIFIER&) override { return true; }
    bool do_visit(ASN1::OCTET_STRING&) override { return true; }
    bool do_visit(ASN1::BIT_STRING&) override { return true; }
    bool do_visit(ASN1::AbstractString&) override { return true; }
    bool do_visit(ASN1::BMPString&) override { return true; }
    bool do_visit(ASN1::CHOICE&) override { return true; }
    bool do_visit(ASN1::SEQUENCE_OF_Base&) override { return true; }
    bool do_visit(ASN1::OpenData&) override { return true; }
    bool do_revisit(ASN1::OpenData&) override { return true; }
    bool do_visit(ASN1::TypeConstrainedOpenData&) override { return true; }
    bool do_visit(ASN1::GeneralizedTime&) override { return true; }

    int preVisitExtensionRoots(ASN1::SEQUENCE&) override {
        calls += "pre ";
        return preRoots;
    }
    // Notes both the field's position and its optional number, so that a mix-up of the two would
    // show wherever they differ.
    int visitExtensionRoot(ASN1::SEQUENCE&, int field, int id) override {
        calls += "root" + std::to_string(field) + ":" + std::to_string(id) + " ";
        return CONTINUE;
    }
    int preVisitExtensions(ASN1::SEQUENCE&) override {
        calls += "preExt ";
        return preExtensions;
    }
    int visitKnownExtension(ASN1::SEQUENCE&, int field, int id) override {
        calls += "ext" + std::to_string(field) + ":" + std::to_string(id) + " ";
        return known;
    }
    // STOP ends the walk as a success: the full run in the table ends here and still returns 1.
    int visitUnknownExtensions(ASN1::SEQUENCE&) override {
        calls += "unknown";
        return STOP;
    }
};

// A 3 goes on, a 0 fails at once, and a 1 ends the walk successfully. A 2 from the first hook
// still lets the root fields be visited but ends before the extensions; from a later hook it ends
// the walk there, with result 1.
TEST(SequenceWalk, MutableWalkFollowsTheHookCodes) {
    struct {
        int preRoots, preExtensions, known, result;
        char const* calls;
    } const cases[] = {
        {3, 3, 3, 1, "pre root0:0 preExt ext1:1 ext2:2 ext3:3 unknown"},
        {2, 3, 3, 1, "pre root0:0 "},
        {1, 3, 3, 1, "pre "},
        {0, 3, 3, 0, "pre "},
        {3, 2, 3, 1, "pre root0:0 preExt "},
        {3, 0, 3, 0, "pre root0:0 preExt "},
        {3, 3, 2, 1, "pre root0:0 preExt ext1:1 "},
        {3, 3, 0, 0, "pre root0:0 preExt ext1:1 "},
    };
    for (auto const& c : cases) {
        // Nothing is set in the value, yet the hooks run for root and extension fields alike: the
        // mutable walk reports absent fields too and leaves the decision to the visitor.
        Asn1Test::Extended value;
        RecordingVisitor visitor;
        visitor.preRoots = c.preRoots;
        visitor.preExtensions = c.preExtensions;
        visitor.known = c.known;
        EXPECT_EQ(visitor.visit(value), c.result);
        EXPECT_EQ(visitor.calls, c.calls);
    }
}

TEST(SequenceWalk, IntegerWithNamedNumberVisitsAsInteger) {
    ASN1::IntegerWithNamedNumber::NameEntry const entries[] = {{1, "one"}, {5, "five"}};
    // The last two members are the name table and its length, so the length must follow a change
    // to the entries. The table is held by address and has to outlive the value.
    ASN1::IntegerWithNamedNumber::InfoType const info = {
        &ASN1::IntegerWithNamedNumber::create, 2, ASN1::Unconstrained, 0, 4294967295u, entries, 2};
    ASN1::IntegerWithNamedNumber value(5, &info);
    RecordingVisitor visitor;
    EXPECT_TRUE(value.accept(visitor));
    EXPECT_EQ(visitor.calls, "int ");

    std::string name;
    EXPECT_TRUE(value.getName(name));
    EXPECT_EQ(name, "five");
    EXPECT_EQ(value.asValueNotation(), "five");
    value.setValue(2);
    // The number 2 has no name, so the lookup fails and the value notation falls back to digits.
    EXPECT_FALSE(value.getName(name));
    EXPECT_EQ(value.asValueNotation(), "2");
    EXPECT_TRUE(value.setFromName("one"));
    EXPECT_EQ(value.getValue(), 1);
}

// Records which read-only hooks run.
struct ConstRecorder : ASN1::ConstVisitor {
    std::string calls;
    bool preVisitExtensionRoots(ASN1::SEQUENCE const&) override {
        calls += "pre ";
        return true;
    }
    bool visitExtensionRoot(ASN1::SEQUENCE const&, int field) override {
        calls += "root" + std::to_string(field) + " ";
        return true;
    }
    bool preVisitExtensions(ASN1::SEQUENCE const&) override {
        calls += "preExt ";
        return true;
    }
    bool visitKnownExtension(ASN1::SEQUENCE const&, int field) override {
        calls += "ext" + std::to_string(field) + " ";
        return true;
    }
    bool afterVisitSequence(ASN1::SEQUENCE const&) override {
        calls += "after";
        return true;
    }
};

TEST(SequenceWalk, ReadOnlyWalkSkipsAbsentFieldsAndAnEmptyExtensionPart) {
    Asn1Test::Extended value;
    value.set_x1(1);
    // The addition was set and removed again, so the extension part has been used but has no field
    // present. The walk must then skip its hooks altogether.
    value.removeOptionalField(1);
    ConstRecorder recorder;
    // The cast to a const reference makes sure that the read-only walk is the one that runs, as
    // the value itself is not const.
    EXPECT_TRUE(static_cast<ASN1::AbstractData const&>(value).accept(recorder));
    EXPECT_EQ(recorder.calls, "pre after");

    value.set_x3("x");
    value.includeOptionalField(0, 0);
    // Needs a new recorder, because the text only grows and would still hold the first walk.
    ConstRecorder second;
    EXPECT_TRUE(static_cast<ASN1::AbstractData const&>(value).accept(second));
    EXPECT_EQ(second.calls, "pre root0 preExt ext3 after");
}

TEST(CoderEnv, UnknownRuleCodesNothing) {
    LGCP::Message message;
    message.get_pdu().select_response().select_success();
    ASN1::CoderEnv env;
    // Forces a number that is no known rule. Encoding must fail and leave the one octet already in
    // the output alone; decoding must fail without touching the message.
    env.set_encodingRule(static_cast<ASN1::CoderEnv::EncodingRules>(7));
    std::vector<char> out = bytes({0x01});
    EXPECT_FALSE(ASN1::encode(message, &env, std::back_inserter(out)));
    EXPECT_EQ(out.size(), 1u);

    std::vector<char> const in = bytes({0xC0, 0x01, 0x07, 0x00, 0x03, 0x63});
    EXPECT_FALSE(ASN1::decode(in.data(), in.data() + in.size(), &env, message, true));
    EXPECT_FALSE(message.seq_isPresent());
}

TEST(CoderEnv, ValueNotationRuleWritesTheText) {
    ASN1::INTEGER value(-5, &ASN1::INTEGER::theInfo);
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::avn);
    std::string text;
    // Output is appended through the iterator, so a string can receive it as well as an octet
    // vector.
    EXPECT_TRUE(ASN1::encode(value, &env, std::back_inserter(text)));
    EXPECT_EQ(text, "-5");
}

// Reports the environment that the decoder was given.
struct EnvProbe : ASN1::Null {
    // Starts as an address that is neither null nor a real environment, so a null seen later
    // proves that do_accept ran. The pointer is compared and not followed.
    mutable ASN1::CoderEnv* seen = reinterpret_cast<ASN1::CoderEnv*>(1);
    bool do_accept(ASN1::Visitor& visitor) override {
        seen = visitor.get_env();
        return true;
    }
};

TEST(CoderEnv, DetachedDecodingGivesTheDecoderNoEnvironment) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    EnvProbe probe;
    char const input[1] = {0};
    // The last argument decides: with true the decoder carries a null environment, with false it
    // carries the caller's own.
    EXPECT_TRUE(ASN1::decode(input, input + 1, &env, probe, true));
    EXPECT_EQ(probe.seen, nullptr);
    EXPECT_TRUE(ASN1::decode(input, input + 1, &env, probe, false));
    EXPECT_EQ(probe.seen, &env);
}

} // namespace
