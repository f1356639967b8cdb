// An output stream buffer that owns its put area and hands it on whenever it fills.
#pragma once

#include <streambuf>

class OwnedStreamBuf : public std::streambuf {
public:
    OwnedStreamBuf(OwnedStreamBuf const&) = delete;
    OwnedStreamBuf& operator=(OwnedStreamBuf const&) = delete;
    ~OwnedStreamBuf() override { delete[] buffer_; }

protected:
    // reserved: bytes at the end of every array that stay out of the put area.
    explicit OwnedStreamBuf(std::streamsize reserved) : reserved_(reserved) {}

    // Takes ownership of s (allocated with new[]); the pending text goes out first.
    std::streambuf* setbuf(char* s, std::streamsize n) override {
        if (n < 2)
            return this;
        sync();
        delete[] buffer_;
        buffer_ = s;
        setp(buffer_, buffer_ + n - reserved_);
        return this;
    }

    int overflow(int c) override {
        sync();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return 0;
        if (pptr() == epptr())
            return traits_type::eof();
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

private:
    std::streamsize reserved_;
    char* buffer_ = nullptr;
};
