/*
 * Encodes and decodes whole values by handing them to the visitor for the environment's
 * encodingRule. Encoded octets are added after those the caller already has, and an encoding that
 * fails is cut off again and reported as false.
 */
#include "asn1/CoderEnv.h"

#include "asn1/AVNDecoder.h"
#include "asn1/AVNEncoder.h"
#include "asn1/BERDecoder.h"
#include "asn1/BEREncoder.h"
#include "asn1/PERDecoder.h"
#include "asn1/PEREncoder.h"

#include <new>
#include <sstream>
#include <string>

namespace ASN1 {

bool CoderEnv::encodeTo(AbstractData const& value, std::vector<char>& octets) {
    std::size_t const start = octets.size();
    bool encoded = false;
    switch (encodingRule) {
    case per: {
        PEREncoder encoder(octets, true);
        encoded = value.accept(encoder);
        break;
    }
    case ber: {
        // BEREncoder empties the vector it writes to, so it gets one of its own and octets keeps
        // what it held.
        std::vector<char> contents;
        BEREncoder encoder(contents);
        encoded = value.accept(encoder);
        octets.insert(octets.end(), contents.begin(), contents.end());
        break;
    }
    case avn: {
        std::ostringstream text;
        AVNEncoder encoder(text);
        encoded = value.accept(encoder);
        std::string const s = text.str();
        octets.insert(octets.end(), s.begin(), s.end());
        break;
    }
    }
    if (!encoded)
        octets.resize(start);
    return encoded;
}

bool CoderEnv::decode(char const* begin, char const* end, AbstractData& value, bool detached) {
    if (end < begin)
        return false;
    // A detached decoding runs without an environment; the AVN decoder gets none in either case.
    CoderEnv* const env = detached ? nullptr : this;
    // Running out of memory counts as a failed decoding; other exceptions reach the caller.
    try {
        switch (encodingRule) {
        case per: {
            PERDecoder decoder(begin, end, env, true);
            return value.accept(decoder);
        }
        case ber: {
            BERDecoder decoder(begin, end, env);
            return value.accept(decoder);
        }
        case avn: {
            std::istringstream text(std::string(begin, end));
            AVNDecoder decoder(text, nullptr);
            return value.accept(decoder);
        }
        }
    } catch (std::bad_alloc const&) {
    }
    return false;
}

} // namespace ASN1
