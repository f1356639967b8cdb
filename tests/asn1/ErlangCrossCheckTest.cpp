// Checks the packed encoding against Erlang's asn1 application (aligned PER, X.691) on
// the types where the two agree: tests/asn1/erlang/encode.escript encodes the same values
// as the cases below, and each case must encode to those bytes and decode back from them.

#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

typedef std::unique_ptr<ASN1::AbstractData> Value;

// The ranges differ in coded form: 256 values take one aligned octet, 255 values take eight bits
// with no alignment, 65536 values take two aligned octets, and the 32-bit range puts a two-bit
// octet count before its octets.
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 255> Int255;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 254> Int254;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 65535> Int65535;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 4294967295u> IntU32;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, -128, 127> IntS8;

// The infos, ids and names run in step, one entry per field, so a new field needs an entry in each
// array and a higher count in numbersInfo.
void const* const numbersInfos[] = {
    &ASN1::BOOLEAN::theInfo, &Asn1Test::Int15::theInfo, &Int255::theInfo, &Int254::theInfo,
    &Int65535::theInfo,      &IntU32::theInfo,          &IntS8::theInfo,  &ASN1::INTEGER::theInfo};
// An id of -1 marks a field that is always present; LGCP::Message gives 0 and 1 to its two
// optional fields.
int const numbersIds[] = {-1, -1, -1, -1, -1, -1, -1, -1};
char const* const numbersNames[] = {"flag", "a", "b", "c", "d", "e", "f", "g"};
ASN1::SEQUENCE::InfoType const numbersInfo = {&ASN1::SEQUENCE::create,
                                              16,
                                              false,
                                              numbersInfos,
                                              numbersIds,
                                              8,
                                              0,
                                              0,
                                              nullptr,
                                              nullptr,
                                              numbersNames};

// Strings of one fixed size that fits 16 bits: neither coder aligns them.
ASN1::AbstractString::InfoType const fixed1Info = {
    &ASN1::IA5String::create, 22, ASN1::FixedConstraint, 1, 1, ASN1::IA5StringSet, 128, 7, 7, 8};
ASN1::ConstrainedObject::InfoType const fixed2OctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                            ASN1::FixedConstraint, 2, 2};
void const* const shortTextInfos[] = {&ASN1::BOOLEAN::theInfo, &fixed1Info};
// With the flag's one bit in front, the octets 01 02 become 1 00000001 00000010, that is 80 81 00.
// Padding after the flag would give 80 01 02 instead, so the flag makes a wrong alignment visible.
void const* const shortOctetsInfos[] = {&ASN1::BOOLEAN::theInfo, &fixed2OctetsInfo};
int const flagAndValueIds[] = {-1, -1};
char const* const flagAndValueNames[] = {"flag", "s"};
ASN1::SEQUENCE::InfoType const shortTextInfo = {
    &ASN1::SEQUENCE::create, 16, false, shortTextInfos, flagAndValueIds, 2, 0, 0, nullptr, nullptr,
    flagAndValueNames};
ASN1::SEQUENCE::InfoType const shortOctetsInfo = {&ASN1::SEQUENCE::create,
                                                  16,
                                                  false,
                                                  shortOctetsInfos,
                                                  flagAndValueIds,
                                                  2,
                                                  0,
                                                  0,
                                                  nullptr,
                                                  nullptr,
                                                  flagAndValueNames};

// Sets the flag to true, then hands the second field to set as its base class; set must cast it to
// the type that info lists there, since the cast is not checked. The sequence refers to info,
// which therefore has to outlive the value.
Value flagged(ASN1::SEQUENCE::InfoType const& info,
              std::function<void(ASN1::AbstractData&)> const& set) {
    auto* seq = new ASN1::SEQUENCE(&info);
    static_cast<ASN1::BOOLEAN&>(*seq->getField(0)) = true;
    set(*seq->getField(1));
    return Value(seq);
}

// Fills the fields after the flag in order, so values may hold at most seven numbers; with fewer,
// the remaining fields keep their initial state.
Value numbers(bool flag, std::initializer_list<long long> values) {
    auto* seq = new ASN1::SEQUENCE(&numbersInfo);
    static_cast<ASN1::BOOLEAN&>(*seq->getField(0)) = flag;
    unsigned slot = 1;
    // The list is long long so that it can hold 4294967295 next to negative numbers. The cast to
    // int keeps the bit pattern, here -1, and the unsigned field type reads it as the large number
    // again.
    for (long long v : values)
        static_cast<ASN1::INTEGER&>(*seq->getField(slot++)).setValue(static_cast<int>(v));
    return Value(seq);
}

// INT_MIN as seq means that the field is left out, so this helper cannot send that number. The
// slot argument is ignored unless withSlot is true.
Value message(int seq, bool withSlot, unsigned slot, int pdu) {
    auto* m = new LGCP::Message();
    if (seq != INT_MIN)
        m->set_seq(seq);
    if (withSlot)
        m->set_slot(slot);
    // 0 picks command/ping, 1 response/success, 2 signal/pong, and other numbers give
    // response/error with slotNotExists. PDU has no select_signal, so the signal goes through the
    // generic select by index, and && keeps getSelection from being used if that select fails.
    if (pdu == 0)
        m->get_pdu().select_command().select_ping();
    else if (pdu == 1)
        m->get_pdu().select_response().select_success();
    else if (pdu == 2)
        m->get_pdu().select(2) &&
            static_cast<ASN1::CHOICE&>(*m->get_pdu().getSelection()).select(0);
    else
        m->get_pdu().select_response().select_error() = LGCP::ErrorCause::slotNotExists;
    return Value(m);
}

// A negative opt, a false flag or a null x3 leaves that field out. opt is the root's optional
// field; x1 to x3 are extension additions, so including one of them also changes the extension bit
// at the front.
Value extended(int opt, bool x1, bool x2, char const* x3) {
    auto* value = new Asn1Test::Extended();
    if (opt >= 0) {
        // The field has to be marked present as well as assigned: the first argument is its
        // optional index, the second its field number.
        value->includeOptionalField(0, 0);
        static_cast<ASN1::INTEGER&>(*value->getField(0)) = opt;
    }
    if (x1)
        value->set_x1(1000);
    if (x2) {
        value->includeOptionalField(2, 2);
        static_cast<ASN1::BOOLEAN&>(*value->getField(2)) = true;
    }
    if (x3 != nullptr)
        value->set_x3(x3);
    return Value(value);
}

// The index must be selected first, because set works on the object that the selection creates and
// casts it to that alternative's type.
Value choice(int index, std::function<void(ASN1::AbstractData&)> const& set) {
    auto* value = new Asn1Test::ExtChoice();
    value->select(index);
    set(*value->getSelection());
    return Value(value);
}

// The object made by create is tested for null and dropped at once. The returned value is a plain
// AbstractString that carries info, and check later uses that info to create the object it decodes
// into.
Value text(void const* info, std::string const& content) {
    return Value(ASN1::AbstractData::create(info)) ? Value(new ASN1::AbstractString(info, content))
                                                   : nullptr;
}

// List and Element are both named at the call, since neither could be deduced from a lambda passed
// as a std::function.
template <class List, class Element>
Value list(std::initializer_list<Element> elements, std::function<void(Element, List&)> add) {
    auto* value = new List();
    for (Element const& e : elements)
        add(e, *value);
    return Value(value);
}

// The data must hold count bits rounded up to whole octets: 17 bits need three. The size is set
// first and the octets are then replaced as a whole.
Value bits(std::vector<char> const& data, unsigned count) {
    auto* value = new ASN1::BIT_STRING();
    value->resize(count);
    value->getData() = data;
    return Value(value);
}

// The case holds a factory instead of a value because a braced list copies its elements and a
// unique_ptr cannot be copied. The name is the key into Erlang's output and must match it exactly.
struct Case {
    char const* name;
    std::function<Value()> make;
};

// A new case also needs a line of the same name from encode.escript, otherwise check reports it as
// having no encoding.
std::vector<Case> cases() {
    using Asn1Test::bytes;
    return {
        {"MessageSeqSlotError", [] { return message(7, true, 3, 3); }},
        {"MessageSuccess", [] { return message(INT_MIN, false, 0, 1); }},
        {"MessageCommand", [] { return message(-300, true, 1023, 0); }},
        {"MessageSignal", [] { return message(INT_MAX, false, 0, 2); }},
        {"NumbersHigh",
         [] {
             // These are the upper ends of the constrained ranges, with INT_MIN for the
             // unconstrained field, which needs all four octets.
             return numbers(true, {15, 255, 254, 65535, 4294967295, 127, INT_MIN});
         }},
        {"NumbersMixed",
         [] {
             return numbers(false, {9, 128, 17, 4660, 3000000000, -128, 100000});
         }},
        {"NumbersLow",
         [] {
             return numbers(true, {0, 0, 0, 0, 0, 0, 0});
         }},
        {"NumbersMiddle",
         [] {
             // 65536 is the smallest number that takes three octets in the 32-bit field, and -129
             // is the first below zero that needs two in the unconstrained one.
             return numbers(false, {1, 1, 1, 256, 65536, -1, -129});
         }},
        {"ExtendedNone", [] { return extended(5, false, false, nullptr); }},
        {"ExtendedThird", [] { return extended(-1, false, false, "hi"); }},
        {"ExtendedAll", [] { return extended(15, true, true, "abc"); }},
        {"ExtChoiceRoot",
         [] { return choice(1, [](auto& v) { static_cast<ASN1::INTEGER&>(v) = 5; }); }},
        {"ExtChoiceExtension",
         [] {
             return choice(2, [](auto& v) { static_cast<ASN1::AbstractString&>(v).assign("xyz"); });
         }},
        {"Name64Short", [] { return text(&Asn1Test::Name64Info, "abc"); }},
        {"Name64Full", [] { return text(&Asn1Test::Name64Info, std::string(64, 'n')); }},
        {"ShortText",
         [] {
             return flagged(shortTextInfo,
                            [](auto& v) { static_cast<ASN1::AbstractString&>(v).assign("a"); });
         }},
        {"ShortOctets",
         [] {
             return flagged(shortOctetsInfo, [](auto& v) {
                 static_cast<ASN1::OCTET_STRING&>(v) = Asn1Test::bytes({1, 2});
             });
         }},
        {"IntList",
         [] {
             return list<Asn1Test::IntList, int>({1, -2, 300}, [](int v, Asn1Test::IntList& l) {
                 l.push_back(ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
             });
         }},
        {"IntListEmpty", [] { return Value(new Asn1Test::IntList()); }},
        {"TextList",
         [] {
             return list<Asn1Test::TextList, char const*>(
                 {"hi", ""},
                 [](char const* v, Asn1Test::TextList& l) { l.push_back(ASN1::IA5String(v)); });
         }},
        {"OctetsEmpty", [] { return Value(new ASN1::OCTET_STRING()); }},
        {"OctetsOne", [] { return Value(new ASN1::OCTET_STRING(bytes({0xAB}))); }},
        {"OctetsLong", [] { return Value(new ASN1::OCTET_STRING(200, 0x5A)); }},
        {"Numeric", [] { return text(&ASN1::NumericString::theInfo, "12 3"); }},
        {"Printable", [] { return text(&ASN1::PrintableString::theInfo, "Ab"); }},
        {"Oid",
         [] {
             auto* oid = new ASN1::OBJECT_IDENTIFIER();
             for (unsigned arc : {1u, 2u, 840u, 113549u})
                 oid->append(arc);
             return Value(oid);
         }},
        {"BitsThree", [] { return bits(bytes({0xA0}), 3); }},
        {"BitsSeventeen",
         [] {
             return bits(bytes({0xFF, 0x00, 0x80}), 17);
         }},
        {"Bmp",
         [] {
             // The second character has a non-zero high octet, so swapped octets would show.
             return Value(new ASN1::BMPString(std::wstring{L'A', 0x416}));
         }},
        {"Time", [] { return Value(new ASN1::GeneralizedTime("20231224153045.5Z")); }},
    };
}

// Takes the digits in pairs, so "01AB" gives 01 AB, and an odd last digit is dropped. std::stoul
// throws on a pair that does not start as a number.
std::vector<char> fromHex(std::string const& text) {
    std::vector<char> octets;
    // Written as i + 1 < size so that empty text ends the loop at once; size() - 1 would wrap
    // around.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        octets.push_back(static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return octets;
}

// "<case> <hex>" lines from the Erlang side, by case name.
std::map<std::string, std::vector<char>> erlangEncodings() {
    // The map stays empty when the directory or the pipe cannot be made, and each case then fails
    // in check with its own message.
    std::map<std::string, std::vector<char>> encodings;
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/asn1-erlang-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return encodings;
    // The script runs inside the new directory and also gets it as its last argument, which keeps
    // what it writes there out of the source tree.
    std::string const command = std::string("cd ") + dir + " && escript " +
                                ASN1_TEST_SOURCE_DIR "/erlang/encode.escript " +
                                ASN1_TEST_SOURCE_DIR "/erlang/CrossCheck.asn " + dir;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A line must fit this buffer, or its rest would be parsed as another line. The 200 octets
        // of OctetsLong need a little over 400 hex digits.
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::istringstream fields(line);
            std::string name, hex;
            if (fields >> name >> hex)
                encodings[name] = fromHex(hex);
        }
        // pclose waits for the script to end, so the directory is not removed while it is still in
        // use.
        pclose(pipe);
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    return encodings;
}

// A failed ASSERT leaves this function but not the test, so the remaining cases still run.
void check(Case const& c, std::map<std::string, std::vector<char>> const& encodings) {
    SCOPED_TRACE(c.name);
    auto found = encodings.find(c.name);
    ASSERT_NE(found, encodings.end()) << "no encoding from Erlang's asn1 (erlang-asn1 missing?)";
    Value value = c.make();
    std::vector<char> ours;
    ASSERT_TRUE(Asn1Test::encode(*value, ours));
    EXPECT_EQ(Asn1Test::hex(ours), Asn1Test::hex(found->second));

    // Decodes Erlang's octets, not ours, so that an error made alike in our encoder and decoder
    // cannot cancel out. The byte comparison above is an EXPECT, which lets this half run even
    // when the bytes differ.
    Value decoded(ASN1::AbstractData::create(value->info()));
    ASSERT_TRUE(Asn1Test::decode(found->second, *decoded));
    EXPECT_EQ(decoded->compare(*value), 0) << decoded->asValueNotation();
}

TEST(ErlangCrossCheck, SameBytesBothWays) {
    // Erlang is started once and its output is shared by all cases.
    auto const encodings = erlangEncodings();
    for (Case const& c : cases())
        check(c, encodings);
}

} // namespace
