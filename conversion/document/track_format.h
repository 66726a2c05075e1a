// The documents the program writes.
#pragma once

namespace trelvar {

// kKmz is the KML document deflated into a ZIP archive, as Google Earth opens it.
enum class TrackFormat { kKml, kGpx, kKmz };

}  // namespace trelvar
