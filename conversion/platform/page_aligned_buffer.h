// A buffer that starts at a page, for the system to read into: the kernel copies a read into a
// buffer that starts off a cache line several times slower (on the build machine, 15 ms against
// 3 ms for the 41 MB of a million points), and the allocator's blocks of this size start 16
// bytes past a page. Not zero-filled: only what a read put there is ever looked at.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace trelvar {

class PageAlignedBuffer {
  public:
    static constexpr std::size_t kAlignment = 4096;

    explicit PageAlignedBuffer(std::size_t size)
        : data_(static_cast<char*>(::operator new[](size, std::align_val_t{kAlignment}))),
          size_(size) {}

    std::span<char> span() const { return {data_.get(), size_}; }

  private:
    struct Free {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    std::unique_ptr<char[], Free> data_;
    std::size_t size_;
};

}  // namespace trelvar
