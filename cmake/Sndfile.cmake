# libsndfile decodes the users' sound files (Debian: libsndfile1-dev, which brings its MP3, Opus, Vorbis and
# FLAC support), all but FLAC, which libFLAC decodes itself (libflac-dev) so that a damaged frame costs only
# itself. The file-reading library (audiofile/) links both; the tests link libsndfile to write files of every kind.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OBT_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OBT_FLAC REQUIRED IMPORTED_TARGET flac)
