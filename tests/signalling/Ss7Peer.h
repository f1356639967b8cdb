// libss7 as the live peer of an SS7 link, on the far end of a simulated MCC channel. The library
// reads and writes the channel as a D channel of the telephony hardware, which hands over each
// unit with its two check octets: a relay adds them on the way to the library and strips them
// on the way back.
#pragma once

#include "LapdCapture.h"

#include <deque>
#include <string>
#include <vector>

struct ss7;

class Ss7Peer {
public:
    static constexpr unsigned ourPc = 1;
    static constexpr unsigned peerPc = 2;

    // Takes the far end's descriptor over.
    explicit Ss7Peer(int channel);
    ~Ss7Peer();
    Ss7Peer(Ss7Peer const&) = delete;
    Ss7Peer& operator=(Ss7Peer const&) = delete;

    // Carries what is waiting both ways, lets the library read and write, runs its timers.
    void service();
    bool saw(int event) const;
    // The library's own messages.
    static std::string& log();

    struct ss7* ss7 = nullptr;
    std::vector<int> events;
    std::vector<Bytes> msus; // units longer than an LSSU the library sent

private:
    int channel;
    std::deque<Bytes> toChannel;
    int library = -1;
    int relay = -1;
};

// The MTP3 routing label (ITU): DPC, OPC and SLS packed into 32 bits, low octet first.
Bytes Label(unsigned dpc, unsigned opc, unsigned sls);
// Our answers to the library's signalling link test, from our point code to its: the
// acknowledgement with the test's own pattern (after the SLTM's sixth octet), and traffic
// restart allowed. Together they bring the library's MTP3 up.
Bytes Slta(Bytes const& sltm);
Bytes TrafficRestartAllowed();
