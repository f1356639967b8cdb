// One-way media paths between slots: stream hooks, hardware connection and logical link.
#pragma once

class Slot;

// Makes `source` the source of `destination`, replacing an earlier one. A connect that fails
// leaves both slots as they were.
bool Connect(Slot& source, Slot& destination);
// Detaches `destination` from its source; the link goes in any case, the result is the
// hardware disconnect's (true without a source).
bool Disconnect(Slot& destination);
// Disconnects every listener of `source`; false when the list emptied before all were done.
bool DisconnectListeners(Slot& source);

// The hardware connection, made and broken by the side with the higher priority.
bool llConnect(Slot& source, Slot& destination);
bool llDisconnect(Slot& destination);

// The default hardware connection: a cross-connect of the TDM switch.
bool MuxConnect(Slot& source, Slot& destination);
bool MuxDisconnect(Slot& destination);
