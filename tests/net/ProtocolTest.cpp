#include "net/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A layer with a one-byte header that records what passes through it.
class Layer : public Protocol {
public:
    Layer(char tag, Log& log) : tag(tag), log(log) {}
    ~Layer() override { note("deleted"); }

    void local_prepare_head(Packet& p) override { p.reserve_head(1); }
    void local_activate() override {
        note("activate");
        on_activate();
    }
    void local_deactivate() override {
        note("deactivate");
        on_deactivate(new Protocol_status_success(this, "down"));
    }
    void message(Packet& p) override {
        note("message " + p.text());
        p.push8(static_cast<unsigned char>(tag));
        transmit(p);
    }
    void receive(Packet& p) override {
        note("receive " + p.text());
        p.pull8();
        on_message(p);
    }
    void fail(char const* text) { on_deactivate(new Protocol_status_error(this, text)); }

    char tag;
    Log& log;

private:
    void note(std::string const& what) { log.push_back(std::string(1, tag) + " " + what); }
};

class Family : public ProtocolsFamily {
public:
    explicit Family(Log& log) : log(log) {}

    void transmit(Packet& p) override { log.push_back("family transmit " + p.text()); }
    void on_message(Packet& p) override { log.push_back("family on_message " + p.text()); }
    void on_activated(Protocol* layer) override {
        log.push_back("family on_activated");
        ProtocolsFamily::on_activated(layer);
    }
    void on_activate() override { log.push_back("family up"); }
    void on_deactivated(Protocol* layer, Status status) override {
        reporter = layer;
        last = status;
        log.push_back("family on_deactivated " + status->message());
    }

    Log& log;
    Protocol* reporter = nullptr;
    Status last;
};

class ProtocolStack : public testing::Test {
protected:
    ProtocolStack() {
        family.add_protocol_tail(a);
        family.add_protocol_tail(b);
    }

    Packet bytes(std::vector<unsigned char> const& content) {
        Packet p;
        p.reserve_head(0);
        for (unsigned char c : content)
            p.put8(c);
        return p;
    }

    Log log;
    Family family{log};
    Layer* a = new Layer('A', log);
    Layer* b = new Layer('B', log);
};

TEST_F(ProtocolStack, PacketsGoDownFromTheTopAndUpFromTheBottom) {
    Packet down;
    family.prepare_head(down);
    EXPECT_EQ(2u, packet_max_size - down.tailroom()); // one header byte per layer
    down.put8(0x10);
    family.message(down);

    Packet up = bytes({0x41, 0x42, 0x20});
    family.receive(up);

    EXPECT_EQ((Log{"B message 10", "A message 42 10", "family transmit 41 42 10",
                   "A receive 41 42 20", "B receive 42 20", "family on_message 20"}),
              log);
}

TEST_F(ProtocolStack, ActivationStartsAtTheBottomAndClimbs) {
    b->activate();
    family.activate();
    EXPECT_EQ((Log{"A activate", "B activate", "family on_activated", "family up", "A activate",
                   "B activate", "family on_activated", "family up"}),
              log);
}

TEST_F(ProtocolStack, OnlyTheTopLayerBringsTheFamilyUp) {
    family.on_activated(a);
    EXPECT_EQ(Log{"family on_activated"}, log);
}

TEST_F(ProtocolStack, SuccessfulDeactivationTravelsDown) {
    family.deactivate();
    EXPECT_EQ((Log{"B deactivate", "A deactivate", "family on_deactivated down"}), log);
    EXPECT_EQ(a, family.reporter);
}

TEST_F(ProtocolStack, FailureClimbsWithTheSameStatusObject) {
    Protocol::Status status = new Protocol_status_error(a, "socket closed");
    a->on_deactivate(status);
    EXPECT_EQ(Log{"family on_deactivated socket closed"}, log); // no layer runs its deactivate
    EXPECT_EQ(b, family.reporter);
    EXPECT_EQ(status.get(), family.last.get());
    EXPECT_EQ(a, status->source);
}

TEST_F(ProtocolStack, LayersAreDeletedFromTheTopDown) {
    {
        Family outer(log);
        outer.add_protocol_tail(new Layer('X', log));
        outer.add_protocol_tail(new Layer('Y', log));
    }
    EXPECT_EQ((Log{"Y deleted", "X deleted"}), log);
}

TEST_F(ProtocolStack, ADeletedLayerLeavesItsList) {
    delete a;
    log.clear();
    Packet p;
    family.prepare_head(p);
    EXPECT_EQ(1u, packet_max_size - p.tailroom());
    family.deactivate();
    EXPECT_EQ((Log{"B deactivate", "family on_deactivated down"}), log);
    EXPECT_EQ(b, family.reporter);
}

TEST_F(ProtocolStack, AddingAtTheHeadMakesANewBottom) {
    Layer* c = new Layer('C', log);
    family.add_protocol_head(c);
    EXPECT_EQ(&family, c->get_parent());
    family.activate();
    EXPECT_EQ("C activate", log.front());
}

TEST_F(ProtocolStack, InitializationRunsFromTheBottom) {
    Protocol::Status status = family.initialize();
    EXPECT_TRUE(status->success());
    EXPECT_EQ("success", status->message());
}

TEST(ProtocolsFamily, AnEmptyFamilyDropsEverything) {
    Log log;
    Family family(log);
    Protocol::Status status = family.initialize();
    EXPECT_FALSE(status->success());
    EXPECT_EQ("error", status->message());
    Packet p;
    family.prepare_head(p);
    EXPECT_TRUE(p.null());
    p.reserve_head(0);
    family.message(p);
    family.receive(p);
    family.activate();
    family.deactivate();
    EXPECT_TRUE(log.empty());
}

TEST(ProtocolName, Comparisons) {
    Protocol_name_str tpkt("TPKT"), same("TPKT"), other("Strm"), unnamed(nullptr);
    Protocol_name_null none, none2;
    EXPECT_TRUE(tpkt.compare(same));
    EXPECT_FALSE(tpkt.compare(other));
    EXPECT_FALSE(tpkt.compare(none));
    EXPECT_FALSE(none.compare(tpkt));
    EXPECT_TRUE(none.compare(none2));
    EXPECT_STREQ("(no name)", unnamed.name());
    EXPECT_STREQ("(no name)", Protocol().name().name());
    ProtocolsList list;
    EXPECT_EQ(nullptr, list.search(tpkt));
}

} // namespace
