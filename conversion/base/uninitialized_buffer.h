// A buffer of bytes left uninitialised (std::make_unique_for_overwrite<char[]>, which not every
// C++ library the program is built with has): the read buffers and batches are filled before
// they are read, and clearing megabytes of them for every log would cost for nothing.
#pragma once

#include <cstddef>
#include <memory>

namespace trelvar {

inline std::unique_ptr<char[]> UninitializedBuffer(std::size_t size) {
    return std::unique_ptr<char[]>(new char[size]);
}

}  // namespace trelvar
