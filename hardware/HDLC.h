// Channels of the board's multichannel HDLC controller: whole frames to and from a TDM channel.
#pragma once

#include "core/Event.h"

#include <iosfwd>

class HwMux;
class Packet;

// The transmit side that the signalling links send their frames through.
class GenericHDLC {
public:
    virtual ~GenericHDLC() = default;
    // True when the frame was written (or was empty).
    virtual bool hdlc_transmit(Packet& packet) = 0;
    virtual bool is_open() const = 0;
    virtual bool is_ready() const = 0;
};

class HDLC : public GenericHDLC {
public:
    // The receiver of a channel's frames, read errors and transmit readiness.
    class Notify {
    public:
        struct Cause {
            enum Type { readError = 0 };
        };

        virtual ~Notify() = default;
        virtual void on_hdlc_receive(Packet& packet) = 0;
        virtual void on_hdlc_error(Cause::Type cause) = 0;
        // The channel takes frames: once after activation, then after each full channel.
        virtual void on_hdlc_ready() = 0;
    };

    struct Params {
        unsigned int trunk = 0;
        unsigned int timeslot = 0;
        int tdm = -1;      // received from, and transmitted to except in mode 2
        int transmit = -1; // transmitted to in mode 2
        int mode = 0;      // 0, 1 or 2
    };

    // Named after the link statistics that the slots fill from them.
    struct Statistics {
        unsigned int txSU = 0;
        unsigned int txDiscard = 0;
        unsigned int txError = 0;
        unsigned int txOverflow = 0; // never counted
        unsigned int rxSU = 0;
    };

    HDLC();
    // On a cross-connect of its own in place of the daemon's, for tests.
    explicit HDLC(HwMux& mux);
    HDLC(HDLC const&) = delete;
    HDLC& operator=(HDLC const&) = delete;

    void bind(Notify* notify);
    void unbind();
    void trunk(unsigned int trunk) { traceTrunk = trunk; }
    void logLevel(unsigned int level) { level_ = level; }
    void params(Params const& params) { params_ = params; }
    Params const& params() const { return params_; }
    Statistics const& statistics() const { return stats; }
    void PutHeader(std::ostream& os) const;

    bool activate();
    void deactivate();

    bool hdlc_transmit(Packet& packet) override;
    bool is_open() const override { return event.IsActive(); }
    bool is_ready() const override { return ready; }

    void on_event(int fd, short revents);
    void do_read();

private:
    bool ready = false;
    Params params_;
    Statistics stats;
    Event event;
    unsigned int level_ = 0;
    unsigned int traceTrunk = 0;
    Notify* notify = nullptr;
    HwMux* mux = nullptr; // null: the daemon's
};
