# libsndfile decodes the users' sound files (Debian: libsndfile1-dev, which brings its MP3, Opus, Vorbis and
# FLAC support), all but FLAC and MP3: libFLAC decodes FLAC itself (libflac-dev) so that a damaged frame costs
# only itself, and libmpg123 decodes MP3 itself (libmpg123-dev) so that every frame loads, not only as many as
# libsndfile estimates. The file-reading library (audiofile/) links all three; the tests link libsndfile to
# write files of every kind, and libmpg123 to decode an MP3 as the reference its load is held to.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OBT_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OBT_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(OBT_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
