// A player of phrase files from the board's voice directory: on its first connection as a
// source it plays the list one file after the other, each after the channel has flushed the
// previous one, and repeats the list the given number of times (0: without end). The end of
// the play, and a list with nothing to play, are reported with abort 0.
#pragma once

#include "core/ASyncCopy.h"
#include "core/Dpc.h"
#include "slots/VoiceSlot.h"

#include <memory>
#include <string>
#include <vector>

class PlaySlotFile : public PlaySlotGeneric {
public:
    static constexpr char const* directory = "/usr/local/voice/";

    PlaySlotFile(Fd channel, LGCP::PlayerParams_file const& params);

    bool IOnOutputStream() override;

private:
    bool restart();
    bool next_phrase();
    // Opens the phrase as the current file; false for a missing file or a name that would
    // leave the voice directory.
    bool open(std::string const& phrase);
    void OnPlayComplete(ASync::Copy::Status::Type status);
    void Release();
    void delayed_abort();

    std::unique_ptr<ASync::Copy> copier;
    Fd file;
    int repeat;
    bool started = false;
    // Reports a refused first connect after its answer has gone out.
    Dpc deferredAbort;
    std::vector<std::string> phrases;
    std::size_t current = 0;
};
