// Random control and agent messages against an independent aligned-PER codec (Erlang's
// asn1 application) compiled from the same module texts. The values keep to the types
// on which the system's encoding and X.691 agree.

#include "messages/TypeCatalog.h"
#include "tests/messages/ValueFiller.h"
#include "tests/support/ErlangCodec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using Messages::Testing::encode;
using Messages::Testing::erlangTerm;
using Messages::Testing::ValueFiller;
using TestSupport::CompileErlangCodecs;
using TestSupport::ErlangInstalled;
using TestSupport::RunCommand;
using TestSupport::TemporaryDirectory;

TEST(MessageCrossCheck, RandomMessagesEncodeAsTheStandardCodecDoes) {
    // The comparison needs a tool from outside the build, so a machine without it reports a skip
    // rather than a failure.
    if (!ErlangInstalled())
        GTEST_SKIP() << "the Erlang asn1 application is not installed";
    TemporaryDirectory dir;
    // With an empty path the cases file below would be written to the root directory.
    ASSERT_FALSE(dir.path.empty());
    // Imported modules first.
    auto const compiled =
        CompileErlangCodecs(dir.path, MESSAGES_PYTHON, MESSAGES_SOURCE_DIR,
                            {"BASE", "HSP", "MON", "VESKGW", "TERM", "ACP", "LGCP"});
    ASSERT_EQ(0, compiled.status) << compiled.text;

    std::ofstream cases(dir.path + "/cases");
    unsigned count = 0;
    // The casts give both tuples the same type, without which the braced list would not compile.
    for (auto const& [module, type, info] :
         {std::tuple{"LGCP", "Message", static_cast<void const*>(&LGCP::Message::theInfo)},
          std::tuple{"MON", "Message", static_cast<void const*>(&MON::Message::theInfo)}}) {
        for (unsigned seed = 0; seed < 400; ++seed) {
            ValueFiller filler(seed, true);
            std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(info));
            filler.fill(*value);
            std::vector<char> octets;
            ASSERT_TRUE(encode(*value, octets)) << erlangTerm(*value);
            // Writes one Erlang term per line, ended by the full stop that file:consult needs. The
            // ping message with code 06 00 would end in [6,0]}.
            cases << "{'" << module << "', '" << type << "', " << erlangTerm(*value) << ", [";
            // char may be signed, so without the inner cast the octet C0 could be written as -64
            // instead of 192.
            for (std::size_t n = 0; n < octets.size(); ++n)
                cases << (n ? "," : "")
                      << static_cast<unsigned>(static_cast<unsigned char>(octets[n]));
            cases << "]}.\n";
            ++count;
        }
    }
    // Closing flushes the last cases to disk before the Erlang process reads them.
    cases.close();

    // Each value is encoded again by the Erlang module and compared with the octets from the file.
    // The catch turns a crash of the encoder into a difference instead of ending the script. At
    // most three differences are printed, and the exit status is 1 if there are any.
    auto const checked =
        RunCommand("cd " + dir.path +
                   " && erl -noshell -pa . -eval '"
                   "{ok, Cases} = file:consult(\"cases\"),"
                   "Differ = [{M, T, V, E, catch M:encode(T, V)} || {M, T, V, E} <- Cases,"
                   "          (catch M:encode(T, V)) =/= {ok, list_to_binary(E)}],"
                   "[io:format(\"~p~n\", [D]) || D <- lists:sublist(Differ, 3)],"
                   "io:format(\"~p of ~p differ~n\", [length(Differ), length(Cases)]),"
                   "halt(min(length(Differ), 1)).'");
    EXPECT_EQ(0, checked.status) << checked.text;
    // The total shows that all 800 cases were read. The status check above is needed as well,
    // since "10 of 800 differ" also contains the text searched for.
    EXPECT_NE(std::string::npos, checked.text.find("0 of " + std::to_string(count) + " differ"))
        << checked.text;
}

} // namespace
