// Where a document's bytes go: a file (OutputFile), or a compressor that packs them into an
// archive on their way to one (KmzArchiveWriter). The writers of the formats batch their bytes
// and hand them over in large pieces, so a call per piece costs nothing worth counting.
#pragma once

#include <string_view>

namespace trelvar {

class ByteSink {
  public:
    // Takes all of data. Throws EInOutError.
    virtual void Write(std::string_view data) = 0;

  protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink& operator=(const ByteSink&) = default;
    ~ByteSink() = default;
};

}  // namespace trelvar
