/*
 * Creates echo slots through a test controller and checks the answers, the resource report and the
 * log. With the factories as they stand no bus is found and creates are refused; a local factory
 * with chosen buses marked shows the successful path. Query takes the answer first and the report
 * signal after it, in the order they are sent.
 */
#include "SlotTypes.h"

namespace {

using Lines = std::vector<std::string>;

class EchoSlotTest : public SlotTypeTest {
protected:
    // Reads the resource report that the query command sends.
    LGCP::Resources Query() {
        controller->Send(TestSupport::MakeCommand(CommandOf(LGCP::Command::query::id_), 1));
        std::optional<LGCP::Message> const answer = controller->ReceiveAnswer();
        EXPECT_TRUE(answer && TestSupport::IsSuccess(*answer));
        std::optional<LGCP::Message> const report = controller->ReceiveSignal();
        if (!report || !SignalOf(*report).query_isSelected()) {
            ADD_FAILURE() << "no resource report";
            return LGCP::Resources();
        }
        return SignalOf(*report).get_query();
    }
};

TEST_F(EchoSlotTest, NoBusIsFoundSoEveryCreateIsRefused) {
    for (auto const& [bus, channel] :
         {std::pair{0, 1}, std::pair{2, 5}, std::pair{15, 0}, std::pair{16, 0}, std::pair{-1, 0}})
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
                  Brief(Create(1, Echo(bus, channel))))
            << bus;
    EXPECT_TRUE(Query().get_echoBus().empty());
}

TEST_F(EchoSlotTest, QueryListsNothingFromTheseFactories) {
    LGCP::Resources expected;
    // Equality covers the whole report, so any resource besides mux fails the test too.
    expected.set_mux(true);
    EXPECT_EQ(expected, Query());
}

// The factory as it would be with buses found.
class FoundBuses : public EchoFactory {
public:
    explicit FoundBuses(std::initializer_list<unsigned int> found) {
        for (unsigned int bus : found)
            buses[bus] = true;
    }
};

TEST_F(EchoSlotTest, PresentBusGivesChannelsActiveOnBothSides) {
    FoundBuses factory{2, 9};
    // Both directions carry the same number, bus * 32 + channel: 2 * 32 + 5 = 69.
    EXPECT_EQ((Lines{"success", "1 transmitter active 69", "1 receiver active 69"}),
              Brief(Create(1, Echo(2, 5))));
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Brief(Create(2, Echo(3, 5))));
    LGCP::Resources const report = Query();
    std::vector<int> listed;
    for (ASN1::INTEGER const& bus : report.get_echoBus())
        listed.push_back(bus.getValue());
    EXPECT_EQ((std::vector<int>{2, 9}), listed);
    // Slot 1 has to go before its factory, which is a local of this test.
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(LGCP::Command::destroy::id_)));
}

TEST(EchoScan, LogsOncePerFactory) {
    // The capture starts before the construction, because the constructor writes the line even
    // when no bus is marked.
    TestSupport::StreamCapture log(std::clog);
    FoundBuses const factory{};
    EXPECT_EQ("Scanning echo channels ...\n", log.str());
}

} // namespace
