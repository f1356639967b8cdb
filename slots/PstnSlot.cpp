/*
 * Joins a signalling link layer to an HDLC channel: an SS7 link, an ISDN link or the network side
 * of a basic-rate ISDN link, as the constructor chooses. Connecting other slots fills in the
 * channel's parameters and activates channel and layer once the needed directions are known.
 * Received frames go from the channel to the layer and their contents out as user data; sent data
 * takes the way back through transmit. A timer that sets itself again reports the statistics,
 * which also go out when the link comes up or down.
 */
#include "slots/PstnSlot.h"

#include "signalling/LAPD_NT.h"
#include "signalling/SLC.h"
#include "slots/LinkSlot.h"

#include <iostream>

TimerSpec<PstnSlot>::Record const PstnSlot::TUpdatespec{&PstnSlot::OnUpdateTimer, 3000};

namespace {

constexpr unsigned int lastE1Trunk = 3;
constexpr unsigned int lastTimeslot = 31;

} // namespace

// layer owns the chosen object, and slc, lapd_, nt and layerNotify are other pointers to it. With
// neither ss7 nor isdn selected layer stays null, which the other methods allow for.
PstnSlot::PstnSlot(LGCP::PstnParams const& params) {
    hdlc.bind(this);
    if (params.ss7_isSelected()) {
        LGCP::SS7Params const& ss7 = params.get_ss7();
        unsigned int const trunk = static_cast<unsigned int>(ss7.get_trunk().getValue());
        slc = new SS7::SLC;
        layerNotify = slc;
        slc->hdlc(&hdlc);
        slc->set_linkno(trunk);
        slc->set_slc(static_cast<unsigned int>(ss7.get_slc().getValue()));
        slc->set_dpc(static_cast<unsigned int>(ss7.get_dpc().getValue()));
        slc->set_opc(static_cast<unsigned int>(ss7.get_opc().getValue()));
        slc->set_emergency(ss7.get_emergency());
        layer = slc;
        add_protocol_tail(slc);
        // Parameters count trunks from 1 and status reports from 0: trunk 1 is matched as index 0
        // in OnTrunkStatus.
        trunkIndex = trunk - 1;
        hdlc.trunk(trunk);
    } else if (params.isdn_isSelected()) {
        LGCP::IsdnParams const& isdn = params.get_isdn();
        unsigned int const trunk = static_cast<unsigned int>(isdn.get_trunk().getValue());
        unsigned int const log = static_cast<unsigned int>(isdn.get_log().getValue());
        bool const network = isdn.get_side().network_isSelected();
        hdlc.trunk(trunk);
        // This layer is not set as layerNotify, so its frames take the separate branch in
        // on_hdlc_receive.
        if (isdn.get_type() == LGCP::IsdnType::bri && network) {
            type = basicRateNetwork;
            nt = new ISDN::LAPD_NT;
            nt->set_log(log);
            layer = nt;
            add_protocol_tail(nt);
        } else {
            // This branch serves primary rate on either side and the user side of basic rate, so
            // the side is set from the parameters afterwards.
            type = isdn.get_type() == LGCP::IsdnType::bri ? basicRateUser : primaryRate;
            lapd_ = new ISDN::LAPD(ISDN::Side::user, 0);
            layerNotify = lapd_;
            lapd_->hdlc(&hdlc);
            lapd_->set_side(network ? ISDN::Side::network : ISDN::Side::user);
            lapd_->set_linkno(trunk);
            lapd_->set_log(log);
            lapd_->BindNotify(this);
            trunkIndex = trunk - 1;
            if (type == basicRateUser)
                lapd_->change_to_bri();
            layer = lapd_;
            add_protocol_tail(lapd_);
        }
    }
    updateTimer.set(this);
}

// The layer goes before the stack and the channel it sends through.
PstnSlot::~PstnSlot() {
    // Unbinding first keeps the channel from calling back into the layer while it is being
    // deleted.
    hdlc.unbind();
    delete layer;
    hdlc.deactivate();
}

void PstnSlot::OnUpdateTimer() {
    // The timer is set anew on each run. A call from on_deactivated therefore also restarts the
    // interval.
    updateTimer.set(this);
    OnIoctlResponse(LinkSlot::LinkInfo(hdlc.statistics()));
    SendIsdnLinkInfo();
    SendSs7LinkInfo();
}

void PstnSlot::SendIsdnLinkInfo() {
    LGCP::IoctlResponse response;
    // The response is filled in place, and sent only when the layer had information to give.
    if (lapd_ != nullptr && lapd_->GetInfo(response.select_isdnLinkInfo()))
        OnIoctlResponse(response);
}

void PstnSlot::SendSs7LinkInfo() {
    if (slc == nullptr)
        return;
    SS7::SLC::Statistics const& stats = slc->statistics();
    LGCP::IoctlResponse response;
    ACP::SS7LinkInfo& info = response.select_ss7LinkInfo();
    info.set_msuTxCount(static_cast<int>(stats.suTx));
    info.set_msuRxCount(static_cast<int>(stats.suRx));
    info.set_octetsTx(static_cast<int>(stats.octetsTx));
    info.set_octetsRx(static_cast<int>(stats.octetsRx));
    // No rate is worked out here, so both speeds are reported as zero.
    info.set_speedRx(0);
    info.set_speedTx(0);
    info.set_overflowCntr(static_cast<int>(stats.tbOverflows));
    info.set_rtbSize(static_cast<int>(stats.rtbSize));
    info.set_repeatCntr(static_cast<int>(stats.retransmissions));
    info.set_badSeqCntr(static_cast<int>(stats.nacks));
    info.set_ss7state(static_cast<ACP::SS7State::NamedNumber>(slc->get_state_id()));
    OnIoctlResponse(response);
}

// Only a change on this slot's own trunk reaches the link. Every state but normal counts as down,
// so a move between two such states passes false again.
void PstnSlot::OnTrunkStatus(unsigned int trunk, ACP::TrunkState::NamedNumber const& state) {
    if (slc == nullptr || trunk != trunkIndex || state == lastTrunkState)
        return;
    slc->OnTrunkHardStatus(state == ACP::TrunkState::normal);
    lastTrunkState = state;
}

// A channel that cannot start is reported as deactivated; the command that started it still
// succeeds.
void PstnSlot::Activate() {
    // The protocol stack is activated only on a running channel, since its frames leave through
    // it.
    if (hdlc.activate())
        activate();
    else
        OnDeactivated();
}

bool PstnSlot::IActivate(TERM::TermActivateParams const&) {
    Activate();
    return true;
}

bool PstnSlot::IDeactivate() {
    deactivate();
    return true;
}

// Without a layer the data is dropped and the call still succeeds.
bool PstnSlot::IUserData(std::vector<char> const& data) {
    return layer == nullptr || LinkSlot::SendDown(*this, *this, data);
}

// These requests concern the SS7 link only; false tells the caller that the request was not
// handled.
bool PstnSlot::Ioctl(LGCP::IoctlParams const& params) {
    if (slc == nullptr)
        return false;
    if (params.ss7RqBSN_isSelected()) {
        LGCP::IoctlResponse response;
        response.select_ss7BSN(static_cast<int>(slc->get_bsn()));
        OnIoctlResponse(response);
        return true;
    }
    if (params.ss7Log_isSelected()) {
        LGCP::SS7L2Log const& log = params.get_ss7Log();
        // Each request sets all eight switches, so a trace it does not ask for is turned off.
        SS7::SLC::Trace& trace = slc->trace;
        trace.state = log.get_state();
        trace.raw_receive = log.get_raw_receive();
        trace.raw_transmit = log.get_raw_transmit();
        trace.mtp_transmit = log.get_mtp_transmit();
        trace.mtp_receive = log.get_mtp_receive();
        trace.mtp_activate = log.get_mtp_activate();
        trace.timers = log.get_timers();
        trace.msu_processing = log.get_msu_processing();
        return true;
    }
    return false;
}

bool PstnSlot::IHwConnectReceiver(Slot& source) {
    // The changes are made on a copy, so a refused trunk or timeslot leaves the channel's
    // parameters as they were.
    HDLC::Params params = hdlc.params();
    if (!basicRate()) {
        // The cast turns a negative number into a very large one, so the single upper limit
        // refuses it too; 0 to 3 pass.
        auto const trunk = static_cast<unsigned int>(source.GetTrunk());
        if (trunk > lastE1Trunk) {
            std::cerr << "pstn-slot: invalid trunk number: " << trunk << std::endl;
            return false;
        }
        auto const timeslot = static_cast<unsigned int>(source.GetTrunkTimeSlot());
        if (timeslot > lastTimeslot) {
            std::cerr << "pstn-slot: invalid timeslot: " << timeslot << std::endl;
            return false;
        }
        params.trunk = trunk;
        params.timeslot = timeslot;
    }
    // Both basic-rate types share mode 2.
    params.mode = type == ss7OrCas ? 0 : type == primaryRate ? 1 : 2;
    params.tdm = source.GetTransmitChannel();
    hdlc.params(params);
    // A basic-rate link needs a channel for each direction, and -1 marks the one not yet
    // connected. If the receiver comes first its channel is only stored, and IHwConnectTransmitter
    // activates the link later.
    if (!basicRate() || params.transmit != -1)
        Activate();
    return true;
}

// On an E1 timeslot the receive side's channel carries both directions.
bool PstnSlot::IHwConnectTransmitter(Slot& destination) {
    if (!basicRate())
        return true;
    HDLC::Params params = hdlc.params();
    params.transmit = destination.GetReceiveChannel();
    hdlc.params(params);
    // This is the counterpart of the test in IHwConnectReceiver: whichever direction is connected
    // second starts the link.
    if (params.tdm != -1)
        Activate();
    return true;
}

bool PstnSlot::IHwDisconnectReceiver(Slot& source) {
    deactivate();
    Slot::IHwDisconnectReceiver(source);
    return true;
}

bool PstnSlot::IHwDisconnectTransmitter(Slot& destination) {
    // Off basic rate the transmitter had no part in starting the link, so its disconnection leaves
    // the link running.
    if (basicRate())
        deactivate();
    Slot::IHwDisconnectTransmitter(destination);
    return true;
}

// A frame goes to layerNotify if there is one, else up the protocol stack to the basic-rate
// network layer; without a layer it is dropped.
void PstnSlot::on_hdlc_receive(Packet& frame) {
    if (layerNotify != nullptr)
        layerNotify->on_hdlc_receive(frame);
    else if (nt != nullptr)
        receive(frame);
}

// Errors and the ready event reach only a layer set as layerNotify; the basic-rate network layer
// gets neither.
void PstnSlot::on_hdlc_error(Cause::Type cause) {
    if (layerNotify != nullptr)
        layerNotify->on_hdlc_error(cause);
}

void PstnSlot::on_hdlc_ready() {
    if (layerNotify != nullptr)
        layerNotify->on_hdlc_ready();
}

// The lower end of the protocol stack: what the layer sends leaves through the HDLC channel.
void PstnSlot::transmit(Packet& frame) {
    hdlc.hdlc_transmit(frame);
}

// The upper end of the stack: what the layer delivers leaves the slot as user data.
void PstnSlot::on_message(Packet& packet) {
    OnUserData(LinkSlot::BytesOf(packet));
}

void PstnSlot::on_activated(Protocol*) {
    SendIsdnLinkInfo();
    SendSs7LinkInfo();
    OnActivated();
}

void PstnSlot::on_deactivated(Protocol*, Status) {
    // The last figures go out before the deactivation itself, so the receiver has them when it
    // learns that the link is down.
    SendIsdnLinkInfo();
    SendSs7LinkInfo();
    OnUpdateTimer();
    OnDeactivated();
}

void PstnSlot::OnLAPD_FlowStatusChange(ISDN::LAPD* link) {
    LGCP::IoctlResponse response;
    // The link's state is read afresh, and every state other than congested is reported as normal.
    response.select_isdnLinkStatus(link->GetFlowStatus() == ISDN::LAPD::FlowStatus::congested
                                       ? LGCP::IsdnLinkStatus::congested
                                       : LGCP::IsdnLinkStatus::normal);
    OnIoctlResponse(response);
}

PstnFactory& PstnFactory::instance() {
    static PstnFactory factory;
    return factory;
}

// Null means that the request is for another kind of slot.
std::unique_ptr<Slot> PstnFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.pstn_isSelected())
        return nullptr;
    return std::make_unique<PstnSlot>(params.get_pstn());
}

// A basic-rate trunk shares its number with an E1 trunk; its reports are not the E1 link's.
void PstnFactory::SelfSignal(LGCP::Signal const& signal) {
    if (!signal.trunkStatus_isSelected())
        return;
    ACP::TrunkStatus const& status = signal.get_trunkStatus();
    if (status.get_type() != ACP::TrunkType::e1)
        return;
    // Every slot gets the report, and each one compares the trunk with its own trunkIndex.
    for (Slot* slot : GetSlots())
        slot->OnTrunkStatus(static_cast<unsigned int>(status.get_trunk().getValue()),
                            status.get_state());
}
