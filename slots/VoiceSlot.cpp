/*
 * Builds voice players and recorders on MCC channels. For either kind the factory opens the device
 * in one direction, allocates the channel and learns its timeslot, then hands the descriptor to a
 * new slot. It also lists the live slots by plain pointer, so a slot has to leave its list through
 * OnDestroy before its memory goes.
 */
#include "slots/VoiceSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Text.h"
#include "hardware/MccChannel.h"
#include "slots/PlaySlotFile.h"
#include "slots/PlaySlotNetwork.h"
#include "slots/RecordSlot.h"

#include <fcntl.h>

#include <iostream>

unsigned int VoiceSlot::connectTimeout = 5000;

// The timeslot is asked of the argument, as the member channel is initialised after it. A failed
// request leaves it negative, which IsTimeSlotValid reports.
PlaySlotGeneric::PlaySlotGeneric(Fd channel)
    : timeslot(board::ioctl(channel.lowlevel_fd(), board::MCC_TIMESLOT)), channel(channel) {}

// After a regular destroy the slot has already left the list; removing it again finds nothing and
// does no harm.
PlaySlotGeneric::~PlaySlotGeneric() {
    if (auto* factory = static_cast<VoiceFactory*>(GetSlotFactory()))
        factory->OnDestroy(this);
}

bool PlaySlotGeneric::IBeforeDestroy() {
    VoiceFactory::instance().OnDestroy(this);
    return true;
}

void PlaySlotGeneric::PutHeader(std::ostream& os) const {
    os << GetName() << "[" << timeslot << "]: ";
}

VoiceFactory& VoiceFactory::instance() {
    static VoiceFactory factory;
    return factory;
}

void VoiceFactory::PutHeader(std::ostream& os) const {
    os << "voice/mcc[" << number << "]: ";
}

std::unique_ptr<Slot> VoiceFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.voice_isSelected())
        return nullptr;
    LGCP::VoiceParams const& voice = params.get_voice();
    if (voice.record_isSelected())
        return CreateRecord(dhost2str(voice.get_record()));
    if (voice.player_isSelected())
        return CreatePlay(voice.get_player());
    return nullptr;
}

Fd VoiceFactory::OpenChannel(int flags, board::mcc_allocate& allocate, int& timeslot) {
    // O_NONBLOCK asks that reads and writes on the channel return at once instead of stalling the
    // process.
    Fd channel(board::open(GetMccDevName(), flags | O_NONBLOCK));
    if (!channel) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to open " << GetMccDevName() << " device for "
                  << (flags == O_WRONLY ? "writing: " : "reading: ") << error << std::endl;
        return Fd();
    }
    if (!AllocateMccChannel(this, channel, allocate))
        return Fd();
    timeslot = board::ioctl(channel.lowlevel_fd(), board::MCC_TIMESLOT);
    if (timeslot < 0) {
        std::cerr << ext::header(this) << "MCC_TIMESLOT request failed." << std::endl;
        return Fd();
    }
    return channel;
}

std::unique_ptr<PlaySlotGeneric> VoiceFactory::CreatePlay(LGCP::PlayerParams const& params) {
    // The last two fields are the receive and transmit thresholds: a player sets only the transmit
    // one, a recorder only the receive one.
    board::mcc_allocate allocate{2, 1024, 0, 0, 5};
    int timeslot = -1;
    Fd const channel = OpenChannel(O_WRONLY, allocate, timeslot);
    if (!channel)
        return nullptr;
    std::unique_ptr<PlaySlotGeneric> slot;
    if (params.network_isSelected())
        slot = std::make_unique<PlaySlotNetwork>(channel, params.get_network());
    else if (params.file_isSelected())
        slot = std::make_unique<PlaySlotFile>(channel, params.get_file());
    // A request for neither network nor file leaves slot empty; nothing is listed and the caller
    // gets null.
    if (slot)
        players.push_back(slot.get());
    return slot;
}

std::unique_ptr<RecordSlot> VoiceFactory::CreateRecord(std::string const& host) {
    board::mcc_allocate allocate{2, 1024, 0, 5, 0};
    int timeslot = -1;
    Fd const channel = OpenChannel(O_RDONLY, allocate, timeslot);
    if (!channel)
        return nullptr;
    auto slot = std::make_unique<RecordSlot>(host, timeslot, channel);
    // The list does not own the recorder; ownership goes to the caller with the returned pointer.
    recorders.push_back(slot.get());
    return slot;
}

void VoiceFactory::OnDestroy(RecordSlot* slot) {
    recorders.remove(slot);
}

void VoiceFactory::OnDestroy(PlaySlotGeneric* slot) {
    players.remove(slot);
}

std::string dhost2str(TERM::HostAddress const& address) {
    return std::string(address.get_iaddr()) + ":" + std::to_string(address.get_port().getValue());
}
