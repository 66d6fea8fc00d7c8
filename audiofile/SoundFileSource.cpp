/*
 * Opens a file once and keeps the descriptor only when fstat on that same descriptor reports a
 * regular file, recording its size at that moment. readAt uses pread at explicit offsets, so no
 * shared file position moves, and tallies every byte read. SourceView turns a range's own
 * positions into file offsets, caps reads at stop and overlays two patched bytes where a read
 * covers them.
 */
#include "SoundFileSource.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obt
{
SoundFileSource::SoundFileSource (const juce::File& file)
{
    // O_NONBLOCK: opening a named pipe waits for a writer otherwise. O_NOCTTY: a terminal never becomes the
    // host's controlling terminal. The kind is asked of the opened descriptor itself.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return;
    }
    bytes = (juce::int64) info.st_size;
}

SoundFileSource::~SoundFileSource()
{
    if (fd >= 0)
        ::close (fd);
}

int SoundFileSource::readAt (juce::int64 at, void* dest, int count) const
{
    if (fd < 0 || at < 0 || count <= 0)
        return 0;
    auto* to = static_cast<char*> (dest);
    int done = 0;
    while (done < count)
    {
        const auto n = ::pread (fd, to + done, (size_t) (count - done), (off_t) (at + done));
        // An interrupted read is retried; an error or end of file ends the loop and returns a
        // short count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (int) n;
    }
    readSoFar += done;
    return done;
}

SourceView::SourceView (const SoundFileSource& source, const ByteRange& bytes)
    : file (source), range (bytes), stop (bytes.end - bytes.begin)
{
}

juce::int64 SourceView::read (void* dest, juce::int64 count)
{
    // Clamped to [0, stop - position]: stop 100, position 90, count 50 gives 10; a position past
    // stop gives 0.
    const auto wanted = juce::jlimit<juce::int64> (0, juce::jmax<juce::int64> (0, stop - position), count);
    const auto at = range.begin + position;
    const int got = file.readAt (at, dest, (int) juce::jmin<juce::int64> (wanted, INT_MAX));

    // The patched bytes, where this read covers them.
    if (range.patchAt >= 0)
        for (int i = 0; i < (int) range.patch.size(); ++i)
        {
            // The patch byte's index in dest: patchAt 1000, at 990, i 1 gives k 11, written only
            // if the read reached it.
            const auto k = range.patchAt + i - at;
            if (k >= 0 && k < got)
                static_cast<unsigned char*> (dest)[k] = range.patch[(size_t) i];
        }

    position += got;
    return got;
}

bool SourceView::seek (juce::int64 to)
{
    if (to < 0)
        return false;
    position = to;
    return true;
}
} // namespace obt
