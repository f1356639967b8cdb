// A p19 radio station on the far end of a serial line: a pseudo-terminal pair whose controller
// end the test holds. The station keeps an identity and a register image that set-registers
// requests change, and can be made silent, answer error codes, corrupt a CRC, and split or join
// its replies.
//
// It reads requests and writes replies from its own table of the frame layout, never with the
// controller's channel, so that a fault of the controller's codec shows here.
//
// Nothing runs by itself: the test moves the controller's bytes to the line and calls serve.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace board::sim {

class P19Station {
public:
    static constexpr int registers_count = 28;

    // What the get-identity reply carries.
    struct Identity {
        std::uint8_t id, poweron, flag_tx, flag_rx, flag_ak, flag_p, version_major, version_minor;
    };

    // A request that came whole with a good CRC.
    struct Request {
        std::uint8_t function = 0;
        std::vector<std::uint8_t> payload; // between the function code and the CRC
    };

    explicit P19Station(std::uint8_t address = 1);
    ~P19Station();
    P19Station(const P19Station&) = delete;
    P19Station& operator=(const P19Station&) = delete;

    // The controller's end of the line: raw and non-blocking.
    int line() const { return controller_; }

    // Waits for `expected` bytes from the line (a second at most between two of them), answers
    // every whole request among them and returns the number of reply bytes put on the line.
    // The bytes of a request not yet whole wait for the next call.
    int serve(std::size_t expected);
    // Puts the reply bytes held back by split or join on the line; their number.
    int flush();

    Identity identity{};
    std::array<std::uint16_t, registers_count> registers{};
    // Every good request, oldest first.
    std::vector<Request> requests;

    bool silent = false;                         // takes requests and answers none
    std::map<std::uint8_t, std::uint8_t> errors; // function code: error code to answer with
    bool corrupt_crc = false;                    // the next reply's CRC is wrong
    std::size_t split_at = 0;                    // each reply's bytes past this wait for flush
    bool join = false;                           // every reply waits for flush

private:
    bool take_request(Request& request);
    std::vector<std::uint8_t> answer(const Request& request);
    int put(const std::vector<std::uint8_t>& bytes);

    std::uint8_t address_;
    int station_ = -1;
    int controller_ = -1;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> held_;
};

} // namespace board::sim
