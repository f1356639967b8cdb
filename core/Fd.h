// Owning file descriptors: closed when dropped, duplicated when copied, always close-on-exec.
#pragma once

#include <iosfwd>

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd);
    Fd(Fd const& other);
    Fd& operator=(Fd const& other);
    ~Fd();

    // A new close-on-exec duplicate that the caller owns; -1 when invalid.
    int dup() const;
    int lowlevel_fd() const { return fd_; }
    bool is_valid() const { return fd_ >= 0; }
    explicit operator bool() const { return is_valid(); }

    // For existing device nodes only: no mode argument.
    bool open(char const* path, int flags);
    // Invalid afterwards whatever close(2) said; -1 with EBADF when already invalid.
    int close();
    bool NonBlock();

private:
    int fd_ = -1;
};

bool NonBlockMode(int fd);
bool BlockMode(int fd);
void SetCloexec(int fd, bool on);

// errno captured at construction, printed as its system text.
class Errno {
public:
    Errno();

    int value() const { return value_; }
    void Put(std::ostream& os) const;

private:
    int value_;
};

std::ostream& operator<<(std::ostream& os, Errno const& error);
