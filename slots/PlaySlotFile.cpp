/*
 * Plays a list of phrase files into the channel, one copy operation per file. The first output
 * connection calls restart, which opens the first usable phrase; each finished copy then calls
 * OnPlayComplete, which goes on to the next phrase, begins another round or ends the play. The
 * index current stands one past the phrase being played.
 */
#include "slots/PlaySlotFile.h"

#include "core/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

namespace {

constexpr unsigned int phraseBlock = 8192;

// Names that would open the directory itself, something outside it (a ".." component), or
// another file than named (the system cuts a name short at a zero byte).
bool Unsafe(std::string const& phrase) {
    if (phrase.empty() || phrase.find('\0') != std::string::npos)
        return true;
    std::istringstream components(phrase);
    for (std::string component; std::getline(components, component, '/');) {
        // Whole components are compared, so "a/../b" is refused while "a/..b" passes.
        if (component == "..")
            return true;
    }
    return false;
}

} // namespace

PlaySlotFile::PlaySlotFile(Fd channel, LGCP::PlayerParams_file const& params)
    : PlaySlotGeneric(channel), repeat(params.get_repeat().getValue()) {
    for (ASN1::IA5String const& name : params.get_name())
        phrases.push_back(name);
    deferredAbort.Bind(this, &PlaySlotFile::delayed_abort);
}

bool PlaySlotFile::IOnOutputStream() {
    // started stays false when nothing could be opened, so a later connection tries the list
    // again.
    if (!started) {
        if (!restart()) {
            deferredAbort.Activate();
            return false;
        }
        started = true;
    }
    OnChangeOutputStream(true);
    return IsTimeSlotValid();
}

bool PlaySlotFile::restart() {
    current = 0;
    return next_phrase();
}

bool PlaySlotFile::open(std::string const& phrase) {
    if (Unsafe(phrase)) {
        std::cerr << ext::header(this) << "phrase " << ext::quoted(phrase) << " refused"
                  << std::endl;
        return false;
    }
    return file.open((directory + phrase).c_str(), O_RDONLY | O_NONBLOCK);
}

bool PlaySlotFile::next_phrase() {
    // Phrases that cannot be opened are skipped; false means that none was left from current
    // onwards.
    while (current < phrases.size() && !open(phrases[current]))
        ++current;
    if (current == phrases.size())
        return false;
    ++current;
    ::lseek(file.lowlevel_fd(), 0, SEEK_SET);
    // Block size, events and handler are set before Start, which may already report completion.
    copier = std::make_unique<ASync::Copy>();
    copier->set_bufsize(phraseBlock);
    copier->set_events(ASync::Copy::EventsParams{POLLIN, POLLOUT, POLLWRNORM});
    copier->Bind(&PlaySlotFile::OnPlayComplete, this);
    // A file that fails at once ends the play before Start returns.
    copier->Start(file, RefDeviceFd());
    return true;
}

void PlaySlotFile::OnPlayComplete(ASync::Copy::Status::Type status) {
    if (status != ASync::Copy::Status::Done) {
        Release();
        return;
    }
    if (next_phrase())
        return;
    // A count of 2 drops to 1 after the first round and to 0 after the second, which ends the
    // play. A count that begins at 0 is never decremented, so the rounds go on.
    if (repeat != 0 && --repeat == 0) {
        Release();
        return;
    }
    if (!restart())
        OnAbort(0);
}

void PlaySlotFile::Release() {
    OnChangeOutputStream(false);
    copier.reset();
    OnAbort(0);
}

void PlaySlotFile::delayed_abort() {
    // Deactivating first keeps the deferred call from reporting the abort again.
    deferredAbort.Deactivate();
    OnAbort(0);
}
