/*
 * Moves bytes through one buffer that is either being filled or being emptied, never both. step_
 * holds the current half, SrcReady or DstReady, and Progress repeats it until a step returns
 * false, to wait for poll or because the copy has ended. The end of the source or Stop leads
 * through GoFlush and GoFlushDst to Complete. Nothing here sets O_NONBLOCK, so the caller must
 * pass descriptors already in that mode, or a read or write stalls the loop.
 */
#include "core/ASyncCopy.h"

#include <unistd.h>

#include <cerrno>

namespace ASync {

namespace {

constexpr unsigned int defaultBufferSize = 1024;
constexpr short errorEvents = POLLERR | POLLHUP | POLLNVAL;

} // namespace

void Copy::set_events(EventsParams const& events) {
    events_ = events;
    Complete(Status::Cancelled);
}

void Copy::set_bufsize(unsigned int size) {
    buffer_.reset(new char[size]);
    bufsize_ = size;
    // Bytes still waiting in the old buffer are dropped; Complete parks step_, so the stale write
    // pointers are not used again.
    Complete(Status::Cancelled);
}

void Copy::Start(Fd source, Fd destination) {
    state_ = Status::Running;
    source_ = source;
    destination_ = destination;
    srcEvent_.Release();
    dstEvent_.Release();
    srcEvent_.Bind("Copy::OnSrcEvent", &Copy::OnSrcEvent, this);
    dstEvent_.Bind("Copy::OnDstEvent", &Copy::OnDstEvent, this);
    CheckBuffer();
    // Attached with empty masks: the steps below choose what to wait for, though poll reports
    // errors and hang-ups regardless.
    srcEvent_.Schedule(source_, 0);
    dstEvent_.Schedule(destination_, 0);
    total_ = 0;
    step_ = &Copy::SrcReady;
    Progress();
}

void Copy::Stop() {
    if (state_ == Status::Running)
        GoFlush();
}

void Copy::CheckBuffer() {
    if (buffer_)
        return;
    bufsize_ = defaultBufferSize;
    buffer_.reset(new char[bufsize_]);
}

void Copy::Progress() {
    while ((this->*step_)()) {
    }
}

bool Copy::SrcReady() {
    errno = 0;
    ssize_t const n = ::read(source_.lowlevel_fd(), buffer_.get(), bufsize_);
    if (n > 0) {
        writePos_ = buffer_.get();
        dataEnd_ = writePos_ + n;
        GoWriting();
        // True makes Progress try the write at once instead of waiting for POLLOUT.
        return true;
    }
    if (n == 0)
        return GoFlush();
    if (errno == EAGAIN) {
        SetMasks(events_.read, 0);
        return false;
    }
    // A failing source is an error even after some data went through: the destination
    // holds only part of the stream.
    Complete(Status::Failed);
    return false;
}

bool Copy::DstReady() {
    ssize_t const n = ::write(destination_.lowlevel_fd(), writePos_, dataEnd_ - writePos_);
    if (n > 0) {
        total_ += static_cast<unsigned int>(n);
        writePos_ += n;
        // After a partial write the rest is offered again: with 1024 bytes read and 600 taken, the
        // next write starts at 600 with 424 left.
        if (writePos_ != dataEnd_)
            return true;
        if (state_ == Status::SourceDone)
            return GoFlushDst();
        GoReading();
        return true;
    }
    if (n < 0 && errno == EAGAIN) {
        SetMasks(0, events_.write);
        return false;
    }
    Complete(Status::Failed);
    return false;
}

// Only one side is waited for at a time; a readable source would otherwise wake the loop while the
// buffer is still full.
void Copy::SetMasks(int source, int destination) {
    srcEvent_.SetEvents(source);
    dstEvent_.SetEvents(destination);
}

void Copy::GoReading() {
    SetMasks(events_.read, 0);
    step_ = &Copy::SrcReady;
}

void Copy::GoWriting() {
    SetMasks(0, events_.write);
    step_ = &Copy::DstReady;
}

bool Copy::GoFlush() {
    srcEvent_.Release();
    source_.close();
    // In the writing half the buffer still holds unwritten bytes, so DstReady finishes them first
    // and then calls GoFlushDst itself.
    if (step_ == &Copy::DstReady) {
        state_ = Status::SourceDone;
        return true;
    }
    return GoFlushDst();
}

bool Copy::GoFlushDst() {
    if (events_.flush == 0) {
        Complete(Status::Done);
        return false;
    }
    dstEvent_.SetEvents(events_.flush);
    // Ends the Progress loop; from here only OnDstEvent completes the copy.
    step_ = &Copy::NotReady;
    state_ = Status::Flushing;
    return true;
}

void Copy::OnSrcEvent(int, short revents) {
    // Tested before the errors, since a hang-up can arrive together with the last readable data.
    if (revents & events_.read) {
        Progress();
    } else if (revents & errorEvents) {
        // Poll would report the hang-up on every pass. source_ is a separate duplicate, so the
        // remaining data and the end can still be read.
        srcEvent_.Release();
        Progress();
    }
}

void Copy::OnDstEvent(int, short revents) {
    if (revents & errorEvents) {
        Complete(Status::Failed);
        return;
    }
    if (state_ == Status::Running || state_ == Status::SourceDone) {
        if (revents & events_.write)
            Progress();
    } else if (state_ == Status::Flushing) {
        if (revents & events_.flush)
            Complete(Status::Done);
    }
}

void Copy::Complete(Status::Type status) {
    if (state_ != Status::Running && state_ != Status::SourceDone && state_ != Status::Flushing)
        return;
    srcEvent_.UnBind();
    dstEvent_.UnBind();
    state_ = status;
    srcEvent_.Release();
    dstEvent_.Release();
    source_.close();
    destination_.close();
    step_ = &Copy::NotReady;
    // Last: the handler may start the copier again.
    if (handler_)
        handler_->Invoke(status);
}

} // namespace ASync
