// Text form of a LAPD frame and the Q.931 message it may carry, for the ISDN data-link trace.
// Plain functions over byte arrays; each writes into a buffer the caller gives and never past
// the size it names.
#pragma once

namespace Q931 {

// Bounded text being written: the characters go to [at, end), one byte before the end stays
// for the NUL; what does not fit is counted as cut.
struct Text {
    char* at;
    char* end;
    int cut;
};

// Decodes frame[0..size) into dest[0..room), ending with a NUL. A frame of 2 octets or less
// leaves dest as it was. direction is nonzero for a frame from the network to the user.
void dlogframe(unsigned char const* frame, int size, int direction, char* dest, int room);

// count characters '1' or '0' for the bits of octet from bit number `bit` (8 to 1) downward;
// no NUL. Returns count.
int printbits(char* dest, int octet, int bit, int count);

// The position after the first octet from p on whose extension bit (bit 8) is set, at most end.
unsigned char const* skipext(unsigned char const* p, unsigned char const* end);

// IE printers: ie points to the identifier octet, size is how many octets of the IE lie inside
// the frame (identifier and length included). Each returns the characters written.
int general(Text* t, unsigned char const* ie, int size);
int prbearer(Text* t, unsigned char const* ie, int size);
int prcause(Text* t, unsigned char const* ie, int size);
int prchident(Text* t, unsigned char const* ie, int size);
int prcalled(Text* t, unsigned char const* ie, int size);
int prcalling(Text* t, unsigned char const* ie, int size);
int prfacility(Text* t, unsigned char const* ie, int size);
int display(Text* t, unsigned char const* ie, int size);

// Each byte as a space and two upper-case hexadecimal digits, then a NUL, within room bytes.
// Returns the length written with the NUL.
int QuickHex(char* dest, int room, unsigned char const* src, int size);

} // namespace Q931
