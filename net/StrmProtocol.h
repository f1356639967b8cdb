// Bottom layer of a stack over a connected stream socket: reads whatever arrives, writes each
// message with one bounded blocking write.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Time.h"
#include "net/Protocol.h"

#include <iosfwd>
#include <string>

// Non-zero: the destructor logs itself.
extern int strm_protocol_debug;

int write(Fd& fd, void const* data, unsigned int length);
int close(Fd& fd);

class StrmProtocol : public Protocol {
public:
    // How long one message may block the process while the send buffer is full.
    static constexpr int write_timeout_ms = 1000;

    StrmProtocol();
    explicit StrmProtocol(Fd fd);
    ~StrmProtocol() override;

    Protocol_name const& name() const override { return name_; }

    // Takes the connected socket; watching starts with local_activate().
    void attach(Fd fd);
    // Stops watching and closes the socket; nothing travels through the stack.
    void release();
    bool opened() const { return fd.is_valid(); }
    // Reads at once all the input that has arrived, without waiting for the loop; a peer that
    // has closed ends the link.
    void drain();

    std::string const& service_name() const { return service_name_; }
    void service_name(std::string const& name) { service_name_ = name; }
    Measure const& get_read_measure() const { return read_measure; }
    Measure const& get_write_measure() const { return write_measure; }
    unsigned int GetOverflowCounter() const { return overflow_counter; }

    int sendbuf_space() const;
    int recvbuf_space() const;
    int inq_space() const;
    int outq_space() const;
    int free_space() const;

    void PutHeader(std::ostream& os) const;

    void local_prepare_head(Packet& p) override;
    void local_prepare_tail(Packet& p) override;
    void local_activate() override;
    void local_deactivate() override;
    void message(Packet& p) override;

private:
    void on_event(int fd, short revents);
    void do_read();
    // One receive, handed up when it brought data; returns recv's result and its errno.
    long read_chunk(int& error);
    long discard(int& error);
    void end_of_input(long n, int error);
    void on_error(std::string const& text);
    void write_failed(std::string const& error);
    void put_statistics(std::ostream& os) const;

    Protocol_name_str name_{"StrmProtocol"};
    Fd fd;
    bool outq_reports_free = false;
    bool trace = false;
    std::string service_name_;
    Event event;
    Measure read_measure;
    Measure write_measure;
    unsigned int overflow_counter = 0;
};
