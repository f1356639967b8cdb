#include "board/simulated/ProcText.h"

#include <cerrno>

namespace board::sim {

ProcText::ProcText(std::string path) : Device(std::move(path), {}) {
    failOpen(ENOENT);
}

void ProcText::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    failOpen(text_ ? 0 : ENOENT);
}

int ProcText::request(Handle&, unsigned long, unsigned long) {
    return -ENOTTY;
}

// The whole text comes in one read, as from a small /proc file; then the end.
void ProcText::opened(Handle& handle) {
    if (text_ && !text_->empty()) {
        handle.deliver(text_->data(), text_->size());
    }
    handle.endOfData();
}

} // namespace board::sim
