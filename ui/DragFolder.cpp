#include "DragFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obt
{
juce::File dragFolderIn (const juce::File& parent)
{
    return parent.getChildFile ("FRW Orbitone-" + juce::String ((juce::int64) ::geteuid()));
}

juce::File makePrivateDragFolder (const juce::File& parent)
{
    const auto folder = dragFolderIn (parent);
    const auto path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};

    // Checked on the opened folder itself, never through a name that could be swapped in between: a link
    // does not open (O_NOFOLLOW), a file is no folder (O_DIRECTORY).
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};

    struct stat info {};
    const bool ours = ::fstat (fd, &info) == 0 && info.st_uid == ::geteuid()
                      && ((info.st_mode & 077) == 0 || ::fchmod (fd, 0700) == 0);
    ::close (fd);
    return ours ? folder : juce::File();
}
} // namespace obt
