// The base of every numbered channel endpoint that the controller creates, joins and destroys.
#pragma once

#include "hardware/TonecReceiver.h"
#include "messages/lgcp/LGCP.h"
#include "server/CtrlSrv.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Hardware {
struct DSProcVADEvent;
struct DSProcSDEvent;
} // namespace Hardware
namespace board {
struct dsproc_bss_event;
struct dsproc_flags_event;
struct dsproc_tone_event;
} // namespace board
struct rtp_event;

class SlotFactory;

class Slot {
public:
    static constexpr unsigned int noNumber = 0xFFFFFFFFu; // built, not numbered yet

    Slot() = default;
    Slot(Slot const&) = delete;
    Slot& operator=(Slot const&) = delete;
    // The slot manager disconnects a slot before deleting it; the base only drops its listeners
    // and leaves its factory's list, so a factory never holds a deleted slot.
    virtual ~Slot();

    // --- hooks of the slot types; the defaults make a slot with no media and no commands ---

    virtual int GetTrunk() const { return -1; }
    virtual int GetTrunkTimeSlot() const { return -1; }
    virtual void OnTrunkStatus(unsigned int /*trunk*/,
                               ACP::TrunkState::NamedNumber const& /*state*/) {}
    // After the create command was answered: report the initial stream state here.
    virtual void IAfterCreate() {}
    // False: the slot releases itself later through on_release().
    virtual bool IBeforeDestroy() { return true; }
    virtual bool IActivate(TERM::TermActivateParams const& /*params*/) { return false; }
    virtual bool IDeactivate() { return false; }
    virtual bool IUserData(std::vector<char> const& /*data*/) { return false; }
    virtual bool Ioctl(LGCP::IoctlParams const& /*params*/) { return false; }
    // The side with the higher priority makes and breaks the hardware connection.
    virtual int GetConnectionPriority() const { return 0; }
    virtual bool IHwConnectTransmitter(Slot& destination);
    virtual bool IHwConnectReceiver(Slot& source);
    virtual bool IHwDisconnectTransmitter(Slot& destination);
    virtual bool IHwDisconnectReceiver(Slot& source);
    // Open the transmit side for a first listener, the receive side for a first source.
    virtual bool IOnOutputStream() { return false; }
    virtual bool IOnInputStream() { return false; }
    virtual void IOnOutputRelease() {}
    virtual void IOnInputRelease() {}
    // Cross-connect channels, -1 for none.
    virtual int IGetTransmitChannel() const { return -1; }
    virtual int IGetReceiveChannel() const { return -1; }
    virtual char const* GetName() const = 0;

    // --- state ---

    unsigned int GetNumber() const { return number; }
    SlotFactory* GetSlotFactory() const { return factory; }
    int GetTransmitChannel() const { return IGetTransmitChannel(); }
    int GetReceiveChannel() const { return IGetReceiveChannel(); }
    bool is_releasing() const { return releasing; }
    // A command hook that refuses for another reason than lacking the command leaves the cause
    // of its answer here; the slot manager clears it before each hook. Without one the answer
    // is unsupported.
    void SetFailure(LGCP::ErrorCause::NamedNumber cause) { failure = cause; }
    std::optional<LGCP::ErrorCause::NamedNumber> GetFailure() const { return failure; }
    bool GetInputStream() const { return inputStream; }
    Slot* GetSource() const { return source; }
    // The slots fed by this one, in ascending address order.
    std::vector<Slot*> const& GetListeners() const { return listeners; }

    // The logical link, kept by the connection operations: this slot's source is `from`
    // exactly when this slot is among the listeners of `from`.
    void LogicalConnect(Slot& from);
    void LogicalDisconnect();

    // --- reports to the controller, tagged with the slot number ---

    void SendSignal(LGCP::Signal const& signal);
    void OnTonecEvent(LGCP::TonecEvent const& event);
    void OnNumber(std::string const& text);
    void OnModem(TERM::ModemProceeding const& proceeding);
    void OnModem(TERM::ModemInformation const& information);
    void OnActivated();
    void OnDeactivated();
    void OnAbort(int code);
    void OnUserData(std::vector<char> const& data);
    void OnIoctlResponse(LGCP::IoctlResponse const& response);
    void OnRtpRadioEvent(TERM::RtpRadioRequest const& request);
    void OnVADEvent(LGCP::VADEvent const& event);
    void OnProtoVeskEvent(VESKGW::ProtoVeskPackets const& packets);
    void OnSDEvent(LGCP::SDEvent const& event);
    void OnRtpEvent(LGCP::RtpEvent const& event);

    // --- DSP and RTP events of the slot's own channels, translated into the reports above
    // (server/SlotEvents.cpp) ---

    // A detected tone: a DTMF digit, a fax tone or an IVA code (`tonec`).
    void processTonecEvent(Hardware::TonecReceiver::Params const& params);
    // The DTMF string has been sent (`tonec` dtmfDone).
    void processToneGenEvent();
    void processVADEvent(Hardware::DSProcVADEvent const& event);
    // A tone filter's tone came or went (`tonec` tone-presence).
    void processToneFltEvent(board::dsproc_tone_event const* event);
    // Voice activity (`vad`) and selective call (`selcal`) flags.
    void processFlagsEvent(board::dsproc_flags_event const* event);
    void processBSSEvent(board::dsproc_bss_event const* event);
    void processSDEvent(Hardware::DSProcSDEvent const& event);
    // Only the PD event is reported; the other types are dropped.
    void processRtpEvent(rtp_event const& event);

    // A side that turns inactive tears down the paths through it.
    void OnChangeInputStream(bool active);
    void OnChangeOutputStream(bool active);

    // The log tag: "05:rtp", "na:rtp" before numbering.
    void Put(std::ostream& os) const;

protected:
    // A slot that refused immediate destruction calls this once its own release is done; the
    // slot must not be touched afterwards.
    void on_release();

private:
    friend class Slots;
    friend class SlotFactory;

    // After the slot was disconnected and marked releasing; false: the release is deferred.
    bool BeforeDestroy();
    void LeaveFactory();

    unsigned int number = noNumber;
    std::vector<Slot*> listeners;
    Slot* source = nullptr;
    SlotFactory* factory = nullptr;
    bool inputStream = false;
    bool outputStream = false;
    bool releasing = false;
    std::optional<LGCP::ErrorCause::NamedNumber> failure;
    // The seq to answer the destroy command with; none while no destroy waits for its answer.
    std::optional<CtrlSrv::Service::Sequence> releaseSeq;
};

std::ostream& operator<<(std::ostream& os, Slot const& slot);
