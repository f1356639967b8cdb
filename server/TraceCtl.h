#pragma once

namespace IniFile {
class Section;
class SubSection;
} // namespace IniFile

// The process-wide trace switches, read once at start-up from the section "traces".
class TraceCtl {
public:
    struct Signalling {
        Signalling() = default;
        bool hdlc = false;   // "signalling.hdlc"
        bool veskgw = false; // "signalling.veskgw"
        bool events = false; // "signalling.events"
    };
    struct Monitoring {
        Monitoring() = default;
        bool internal = false; // "monitoring.internal"
    };

    TraceCtl() = default;

    void Configure(IniFile::Section& section);
    void Configure(IniFile::SubSection& subSection);

    Signalling signalling;
    Monitoring monitoring;
};

extern TraceCtl traces;
