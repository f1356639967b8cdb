// A text file of the board's drivers under /proc: the E1 framer status files and the voice
// driver's version line. Each open reads the text set last; without one the file is missing.
#pragma once

#include "board/Simulator.h"

#include <optional>
#include <string>

namespace board::sim {

class ProcText : public Device {
public:
    static constexpr const char* framers[] = {
        "/proc/driver/hdlc/peb22554/0", "/proc/driver/hdlc/peb22554/1",
        "/proc/driver/hdlc/peb22554/2", "/proc/driver/hdlc/peb22554/3"};
    static constexpr const char* voiceVersion = "/proc/voice/version";
    static constexpr const char* paths[] = {framers[0], framers[1], framers[2], framers[3],
                                            voiceVersion};

    explicit ProcText(std::string path);

    // The text of the next opens; none makes the file missing.
    void setText(std::optional<std::string> text);

protected:
    int request(Handle&, unsigned long, unsigned long) override;
    void opened(Handle& handle) override;

private:
    std::optional<std::string> text_;
};

} // namespace board::sim
