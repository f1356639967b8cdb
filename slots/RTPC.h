// RTCP packets (RFC 3550, version 2) as the RTP slots send them: one source description when a
// session starts and one goodbye when it ends, each on its own, never in a compound packet.
//
//   byte  content
//   0     0x80 | count (version 2, no padding)
//   1     packet type: 202 SDES, 203 BYE
//   2..3  length in 32-bit words, minus one
//   4..7  SSRC
//   8..   SDES: items {type, length, text}, a zero byte, zero padding to a multiple of 4
//         BYE: optionally a reason {length, text}, zero padding to a multiple of 4
// Multi-byte numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RTPC {

class Msg {
public:
    explicit Msg(std::uint32_t ssrc) : ssrc(ssrc) {}
    Msg(Msg const&) = default;
    Msg& operator=(Msg const&) = delete;
    virtual ~Msg() = default;

    virtual unsigned int pt() const = 0;
    virtual unsigned int count() const = 0;

    // Writes the whole packet within size bytes; its length, or 0 when it does not fit.
    std::size_t encode(unsigned char* buffer, std::size_t size) const;

protected:
    // Writes what follows the 4-byte header; its length.
    virtual std::size_t encode_body(unsigned char* buffer, std::size_t size) const = 0;
    // The SSRC at the start of a body; false when fewer than 4 bytes are free.
    bool PutSsrc(unsigned char* buffer, std::size_t size) const;

    std::uint32_t const ssrc;
};

class SDES : public Msg {
public:
    class Item {
    public:
        enum Type : std::uint8_t { CNAME = 1, NAME, EMAIL, PHONE, LOC, TOOL, NOTE, PRIV };

        Item(Type type, std::string text) : type_(type), text_(std::move(text)) {}
        Type type() const { return type_; }
        std::string const& text() const { return text_; }

    private:
        Type type_;
        std::string text_;
    };

    explicit SDES(std::uint32_t ssrc) : Msg(ssrc) {}

    void add(Item::Type type, std::string const& text) { items.emplace_back(type, text); }

    unsigned int pt() const override { return 202; }
    unsigned int count() const override { return 1; } // one chunk

protected:
    std::size_t encode_body(unsigned char* buffer, std::size_t size) const override;

private:
    std::vector<Item> items;
};

class BYE : public Msg {
public:
    BYE(std::uint32_t ssrc, std::string reason) : Msg(ssrc), reason(std::move(reason)) {}

    unsigned int pt() const override { return 203; }
    unsigned int count() const override { return 1; } // one SSRC

protected:
    std::size_t encode_body(unsigned char* buffer, std::size_t size) const override;

private:
    std::string reason;
};

} // namespace RTPC
