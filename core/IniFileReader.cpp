/*
 * Checks the declared keys of a reader against one subsection and writes accepted values straight
 * into the bound variables. Required keys come first and decide the result; optional ones merely
 * report faults and set their flags.
 */
#include "core/IniFileReader.h"

#include <cstring>

namespace IniFile {

// Exact, case-sensitive match; the output is untouched when no word fits. The words differ from
// those of SubKey::GetBool: "enabled" is accepted here, "on" is not.
bool Private::ParseBool(char const* text, bool& value) {
    static constexpr struct {
        char const* word;
        bool value;
    } words[] = {{"true", true},    {"false", false},    {"yes", true},    {"no", false},
                 {"enabled", true}, {"disabled", false}, {"enable", true}, {"disable", false},
                 {"1", true},       {"0", false}};
    for (auto const& entry : words) {
        if (std::strcmp(text, entry.word) == 0) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

bool Reader::parse(SubSection& subSection) {
    for (auto const& keyValue : required.keys()) {
        // Stops at the first fault, so later required keys and all optional ones go unchecked,
        // while variables of earlier keys are already set.
        if (!Check(*keyValue, subSection, true))
            return false;
    }
    for (auto const& keyValue : optional.keys()) {
        // Check does not parse an absent or repeated key, so without this a reader used on several
        // subsections would keep the flag of an earlier one.
        keyValue->valid = false;
        Check(*keyValue, subSection, false);
    }
    return true;
}

// Reports the faults of one declared key; false when it has one.
bool Reader::Check(Private::KeyValue& keyValue, SubSection& subSection, bool isRequired) {
    // Creates an absent key without occurrences, which the switch sees as count 0.
    Key& key = subSection[keyValue.name()];
    char const* const kind = isRequired ? "required key \"" : "optional key \"";
    switch (key.GetCount()) {
    case 0:
        if (!isRequired)
            return true;
        errors_ << prefix_ << kind << keyValue.name() << "\" not present, line "
                << subSection.GetLineNo() << std::endl;
        return false;
    case 1: {
        SubKey const& subKey = *key.GetFirstSubKey();
        // Sets the valid flag along with the bound variable.
        if (keyValue.parse(subKey.GetStr()))
            return true;
        errors_ << prefix_ << kind << keyValue.name() << "\" has invalid value=\""
                << subKey.GetStr() << "\", line " << subKey.GetLineNo()
                << (isRequired ? "" : ". Key will be ignored.") << std::endl;
        return false;
    }
    case 2:
        errors_ << prefix_ << kind << keyValue.name() << "\" is duplicated!" << std::endl;
        errors_ << prefix_ << " first occurence at " << key.GetFirstSubKey()->GetLineNo()
                << " line." << std::endl;
        errors_ << prefix_ << " second occurence at " << key.GetLastSubKey()->GetLineNo()
                << (isRequired ? " line." : " line. Both keys will be ignored.") << std::endl;
        return false;
    default:
        errors_ << prefix_ << kind << keyValue.name() << "\" specified more than once:";
        // Lists the line of each occurrence in file order.
        for (auto const& subKey : key)
            errors_ << ' ' << subKey.GetLineNo();
        errors_ << (isRequired ? " lines" : " lines. All keys will be ignored.") << std::endl;
        return false;
    }
}

} // namespace IniFile
