/*
 * Fills the process-wide trace switches by tying each flag to its key in a reader of optional
 * settings and running that reader over every subsection in turn.
 */
#include "server/TraceCtl.h"

#include "core/IniFile.h"
#include "core/IniFileReader.h"

#include <iostream>

TraceCtl traces;

void TraceCtl::Configure(IniFile::Section& section) {
    for (auto& subSection : section)
        Configure(subSection);
}

void TraceCtl::Configure(IniFile::SubSection& subSection) {
    IniFile::Reader reader("traces: ", std::cerr);
    // Every occurrence of the section starts these three over; "signalling.events" carries on.
    signalling.hdlc = false;
    signalling.veskgw = false;
    reader.optional.add(&signalling.hdlc, "signalling.hdlc");
    reader.optional.add(&signalling.veskgw, "signalling.veskgw");
    reader.optional.add(&signalling.events, "signalling.events");
    monitoring.internal = false;
    reader.optional.add(&monitoring.internal, "monitoring.internal");
    // Must come last, as the resets above would wipe out what it reads.
    reader(subSection);
}
