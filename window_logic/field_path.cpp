/*
 * Unquotes a field's text under Windows rules, then expands it.
 */
#include "field_path.h"

#include "request/output_name.h"

namespace trelvar {

std::string_view FieldNameText(std::string_view field, NameRules rules) {
    // A lone quote is both front and back; the size check keeps size() - 2 from wrapping.
    if (rules == NameRules::kWindows && field.size() >= 2 && field.front() == '"' &&
        field.back() == '"')
        return field.substr(1, field.size() - 2);
    return field;
}

std::filesystem::path ExpandField(std::string_view field) {
    return ExpandPath(FieldNameText(field));
}

}  // namespace trelvar
