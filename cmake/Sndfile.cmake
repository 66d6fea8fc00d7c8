# libsndfile decodes the users' sound files (Debian: libsndfile1-dev, which brings its MP3, Opus, Vorbis and
# FLAC support). The engine links it for the load; the tests link it to write files of every kind.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OBT_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
