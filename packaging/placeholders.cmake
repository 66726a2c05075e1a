# Placeholders until the project has its own domain (see "Packaging notes" in docs/packaging.md),
# shared by the Debian package (packaging/) and the Windows installer (packaging/windows/).
set(TRELVAR_HOMEPAGE "https://trelvar2kml.example.org/")
set(TRELVAR_MAINTAINER "trelvar2kml maintainers <packages@trelvar2kml.example.org>")
set(TRELVAR_APPSTREAM_ID "org.example.trelvar2kml")
