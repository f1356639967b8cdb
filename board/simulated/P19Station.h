// A p19 radio station on the far end of a serial line: a pseudo-terminal pair whose controller
// end the test holds. The station answers with the p19 library's station role, keeps an identity
// and a register image that set-registers requests change, and can be made silent, answer error
// codes, corrupt a CRC, and split or join its replies.
//
// Nothing runs by itself: the test moves the controller's bytes to the line and calls serve.
#pragma once

#include "radio/control/P19Proto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace board::sim {

class P19Station {
public:
    static constexpr int registers_count = 28;

    explicit P19Station(std::uint8_t address = 1);
    ~P19Station();
    P19Station(const P19Station&) = delete;
    P19Station& operator=(const P19Station&) = delete;

    // The controller's end of the line: raw and non-blocking.
    int line() const { return controller_; }

    // Waits for `expected` bytes from the line (a second at most between two of them), answers
    // every whole request among them and returns the number of reply bytes put on the line.
    int serve(std::size_t expected);
    // Puts the reply bytes held back by split or join on the line; their number.
    int flush();

    p19::s_p19_rst_id identity{};
    std::array<std::uint16_t, registers_count> registers{};
    // Every good request, oldest first.
    std::vector<p19::s_p19_cmd> requests;

    bool silent = false;                         // takes requests and answers none
    std::map<std::uint8_t, std::uint8_t> errors; // function code: error code to answer with
    bool corrupt_crc = false;                    // the next reply's CRC is wrong
    std::size_t split_at = 0;                    // each reply's bytes past this wait for flush
    bool join = false;                           // every reply waits for flush

private:
    p19::s_p19_cmd answer(const p19::s_p19_cmd& request);
    int put(const std::vector<std::uint8_t>& bytes);

    int station_ = -1;
    int controller_ = -1;
    p19::s_proto_p19_ctrl chan_{};
    std::vector<std::uint8_t> held_;
};

} // namespace board::sim
