// A value given to one of the program's options that it cannot use. Thrown by the parsers of
// option values in the core (colours, widths, clock offsets) so that every front end words the
// same complaint; what() starts with the option's name, and the command line treats it as a
// usage error.
#pragma once

#include <stdexcept>

namespace trelvar {

class EOptionValue : public std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

}  // namespace trelvar
