#include "DragFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace obt
{
namespace
{
/** True when the folder at `path` is this user's alone and open to this user. Checked on the opened folder
    itself, never through a name that could be swapped in between: a link does not open (O_NOFOLLOW), a file
    is no folder (O_DIRECTORY). A folder of this user's that others may enter is closed to them; one that
    its owner left closed to writing or entering, which the super-user would write into all the same, is
    left as it is. */
bool ownedPrivately (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    const bool ours = ::fstat (fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0700) == 0700
                      && ((info.st_mode & 077) == 0 || ::fchmod (fd, 0700) == 0);
    ::close (fd);
    return ours;
}

/** A new folder in `parent` with the usual name and a random ending, made with mode 0700; mkdtemp makes
    it only where nothing of that name exists, so nothing planted is taken over. */
juce::File makeFreshFolder (const juce::File& parent)
{
    auto path = (dragFolderIn (parent).getFullPathName() + "-XXXXXX").toStdString();
    if (::mkdtemp (path.data()) == nullptr || ! ownedPrivately (path))
        return {};
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

/** The folders that dragFolder made in this process, by parent, newest last. */
struct FreshFolders
{
    std::mutex m;
    std::map<juce::String, std::vector<juce::File>> byParent;
};

FreshFolders& freshFolders()
{
    static FreshFolders folders;
    return folders;
}
} // namespace

juce::File usableTemporaryFolder (const juce::File& fallback)
{
    const char* named = std::getenv ("TMPDIR");
    struct stat info {};
    if (named != nullptr && named[0] == '/' && ::stat (named, &info) == 0 && S_ISDIR (info.st_mode)
        && ::access (named, W_OK | X_OK) == 0)
        return juce::File (juce::String::fromUTF8 (named));
    return fallback;
}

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
    return ownedPrivately (path) ? folder : juce::File();
}

juce::File dragFolder (const juce::File& parent)
{
    if (const auto usual = makePrivateDragFolder (parent); usual != juce::File())
        return usual;

    auto& fresh = freshFolders();
    const std::scoped_lock hold (fresh.m);
    auto& made = fresh.byParent[parent.getFullPathName()];
    if (! made.empty() && ownedPrivately (made.back().getFullPathName().toStdString()))
        return made.back();

    const auto folder = makeFreshFolder (parent);
    if (folder != juce::File())
        made.push_back (folder);
    return folder;
}

bool isInDragFolder (const juce::File& file, const juce::File& parent)
{
    if (file.isAChildOf (dragFolderIn (parent)))
        return true;

    auto& fresh = freshFolders();
    const std::scoped_lock hold (fresh.m);
    const auto found = fresh.byParent.find (parent.getFullPathName());
    if (found == fresh.byParent.end())
        return false;
    for (const auto& folder : found->second)
        if (file.isAChildOf (folder))
            return true;
    return false;
}
} // namespace obt
