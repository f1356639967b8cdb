#ifndef ASN1_CODERENV_H
#define ASN1_CODERENV_H

// The coding environment: one encoding rule, and the entry points ASN1::encode and
// ASN1::decode through which every message is coded.

#include <loki/AssocVector.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace ASN1 {

class AbstractData;
class Module;

class CoderEnv {
public:
    enum EncodingRules : int {
        avn = 0, // value notation
        ber = 1, // X.690
        per = 2  // the aligned packed encoding
    };

    struct StringListeralCmp {
        typedef char const* first_argument_type;
        typedef char const* second_argument_type;
        typedef bool result_type;
        bool operator()(char const* a, char const* b) const { return std::strcmp(a, b) < 0; }
    };
    typedef Loki::AssocVector<char const*, Module*, StringListeralCmp> ModuleMap;

    CoderEnv() = default;

    void set_encodingRule(EncodingRules rule) { encodingRule = rule; }
    EncodingRules get_encodingRule() const { return encodingRule; }

    // All or nothing: `out` receives octets only when the whole value was encoded.
    template <class OutputIterator>
    bool encode(AbstractData const& value, OutputIterator out) {
        std::vector<char> octets;
        if (!encodeTo(value, octets))
            return false;
        std::copy(octets.begin(), octets.end(), out);
        return true;
    }
    // Appending to a vector, the octets go straight into it.
    bool encode(AbstractData const& value, std::back_insert_iterator<std::vector<char>> out) {
        return encodeTo(value, containerOf(out));
    }

    // Never throws for bad input; a failure leaves the value partly filled.
    bool decode(char const* begin, char const* end, AbstractData& value, bool detached);

private:
    // Appends the encoding to `octets`; on failure they are left as they were.
    bool encodeTo(AbstractData const& value, std::vector<char>& octets);

    // The vector behind a back inserter, reached through its protected member.
    struct Inserter : std::back_insert_iterator<std::vector<char>> {
        static std::vector<char>& of(std::back_insert_iterator<std::vector<char>> const& out) {
            return *(out.*&Inserter::container);
        }
    };
    static std::vector<char>& containerOf(std::back_insert_iterator<std::vector<char>> out) {
        return Inserter::of(out);
    }

    EncodingRules encodingRule = EncodingRules(-1);
    ModuleMap modules;
};

// The environment of the control and agent links: the aligned packed encoding.
inline CoderEnv PerEnv() {
    CoderEnv env;
    env.set_encodingRule(CoderEnv::per);
    return env;
}

template <class OutputIterator>
bool encode(AbstractData const& value, CoderEnv* env, OutputIterator out) {
    return env->encode(value, out);
}

template <class InputIterator>
bool decode(InputIterator begin, InputIterator end, CoderEnv* env, AbstractData& value,
            bool detached) {
    return env->decode(begin, end, value, detached);
}

} // namespace ASN1

#endif
